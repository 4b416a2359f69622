# The Windows module zepsfx.exe: a static Win32 GUI program built for size (both the i686 and
# the x86_64 toolchain).
enable_language(RC)
add_executable(zepsfx WIN32 src/sfx/win32/browser_site.cpp src/sfx/win32/dll_safety.cpp
  src/sfx/win32/html_text.cpp src/sfx/win32/html_view.cpp src/sfx/win32/install_action.cpp
  src/sfx/win32/install_shell_win32.cpp src/sfx/win32/localization.cpp src/sfx/win32/log_window.cpp
  src/sfx/win32/prompts.cpp src/sfx/win32/replace_dialog.cpp src/sfx/win32/start_dialog.cpp
  src/sfx/win32/text_format_win32.cpp src/sfx/win32/win32_front_end.cpp src/sfx/win32/win32_main.cpp src/resources/zepsfx.rc)
# The resource compiler reads the manifest, icon and picture too: a change to one rebuilds it.
set_source_files_properties(src/resources/zepsfx.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/resources/zepsfx.manifest;${CMAKE_SOURCE_DIR}/src/resources/zepsfx.ico;${CMAKE_SOURCE_DIR}/src/resources/zepsfx.bmp")
target_link_libraries(zepsfx PRIVATE zep_sfx comctl32)
zep_apply_flags(zepsfx)
target_compile_options(zepsfx PRIVATE -Os)
target_link_options(zepsfx PRIVATE -static -s -Wl,--gc-sections -Wl,--dynamicbase -Wl,--nxcompat)
target_link_options(zep PRIVATE -static -s)
# Link-time optimisation makes the module about 9 KB smaller. Its libraries carry both the
# compiler's intermediate form and plain code ("fat" objects): zep links them as plain code with
# the packer, which stays out of it (mixing both in one link fails on shared template code, and
# the i686 compiler fails inside the link-time pass on the packer; zep's size does not matter).
if(ZEP_LTO)
  foreach(library zep_platform zep_crypt zep_unpack zep_run zep_archive zep_extract zep_sfx)
    target_compile_options(${library} PRIVATE -flto -ffat-lto-objects)
  endforeach()
  target_compile_options(zepsfx PRIVATE -flto)
  target_link_options(zepsfx PRIVATE -flto=auto)
  target_link_options(zep PRIVATE -fno-lto)
endif()
