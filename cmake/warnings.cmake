# Compiler settings shared by every target: warnings, no exceptions or RTTI, optional sanitizers.
function(zep_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
  if(WIN32)
    # Small programs: unused functions and data are dropped at link time. Nothing here throws
    # or unwinds (no exceptions, no longjmp, no structured handlers), so no unwind tables.
    target_compile_options(${target} PRIVATE -ffunction-sections
      -fno-asynchronous-unwind-tables -fno-unwind-tables)
  endif()
  if(ZEP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
