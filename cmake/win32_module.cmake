# The Windows module zepsfx.exe: a static Win32 GUI program built for size.
enable_language(RC)
file(GLOB WIN32_FRONT_SOURCES CONFIGURE_DEPENDS src/sfx/win32/*.cpp)
file(GLOB WIN32_RESOURCES CONFIGURE_DEPENDS src/resources/*.rc)
add_executable(zepsfx WIN32 ${WIN32_FRONT_SOURCES} ${WIN32_RESOURCES})
# The resource compiler reads the manifest, icon and picture too: a change to one rebuilds it.
file(GLOB WIN32_RESOURCE_FILES CONFIGURE_DEPENDS src/resources/*.manifest src/resources/*.ico src/resources/*.bmp)
set_source_files_properties(${WIN32_RESOURCES} PROPERTIES OBJECT_DEPENDS "${WIN32_RESOURCE_FILES}")
target_link_libraries(zepsfx PRIVATE zep_sfx comctl32)
zep_apply_flags(zepsfx)
target_compile_options(zepsfx PRIVATE -Os)
target_link_options(zepsfx PRIVATE -static -s -Wl,--gc-sections -Wl,--dynamicbase -Wl,--nxcompat)
target_link_options(zep PRIVATE -static -s)
