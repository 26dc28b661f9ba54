# Copies Debian's Lua sources into the build tree and applies our patches to the copy,
# so the fetched cache stays untouched and every rebuild starts from the same text.
# Called by lua/CMakeLists.txt with SOURCE_DIR, TARGET_DIR, PATCHES (;-list) and MULTIARCH.
file(REMOVE_RECURSE "${TARGET_DIR}")
file(MAKE_DIRECTORY "${TARGET_DIR}/src")
file(GLOB files "${SOURCE_DIR}/src/*.c" "${SOURCE_DIR}/src/*.h")
file(COPY ${files} DESTINATION "${TARGET_DIR}/src")

foreach(patch_file IN LISTS PATCHES)
  execute_process(
    COMMAND patch -p1 --batch --forward --quiet --no-backup-if-mismatch
            -d "${TARGET_DIR}" -i "${patch_file}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Lua patch ${patch_file} does not apply:\n${out}")
  endif()
endforeach()

# Debian's luaconf.h includes this header, which its own build generates.
file(WRITE "${TARGET_DIR}/src/lua5.1-deb-multiarch.h"
     "#ifndef _LUA_DEB_MULTIARCH_\n#define _LUA_DEB_MULTIARCH_\n"
     "#define DEB_HOST_MULTIARCH \"${MULTIARCH}\"\n#endif\n")

# The copies keep the cache's old times; make them newer than the patches.
file(GLOB copied "${TARGET_DIR}/src/*")
file(TOUCH ${copied})
