# cmake --install into a fresh prefix, then the installed console packs and
# unpacks with the plug-in of its own plug-in folder, after the prefix was
# moved elsewhere. Run with -DBUILD=<build dir> -DWORK=<scratch dir>.
# check(<message> <condition>...): fails the test when the condition is false.
macro(check what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "${what}")
  endif()
endmacro()

function(zerbant)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/moved/bin/zerbant ${ARGN}
    WORKING_DIRECTORY ${WORK}/data RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "zerbant ${ARGN}: status ${r}\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix --strip
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("cmake --install failed: ${out}${err}" r EQUAL 0)
set(folder lib/zerbant)
foreach(f bin/zerbant ${folder}/zerbanttc.wcx ${folder}/tarvex.so ${folder}/zerbant-settings ${folder}/zerbant.ini)
  check("not installed: ${f}" EXISTS ${WORK}/prefix/${f})
endforeach()
# Nothing may point back into the build tree or the prefix it was installed to.
file(RENAME ${WORK}/prefix ${WORK}/moved)

string(REPEAT "every line of the sample, once more\n" 2000 sample)
file(WRITE ${WORK}/data/sample.txt "${sample}")
zerbant(p sample.txt)
# The header text holds HA=11, (hexadecimal, since the header holds zero bytes).
file(READ ${WORK}/data/sample.zrbt head LIMIT 600 HEX)
string(FIND "${head}" "48413d31312c" at)
check("the default settings file of the plug-in folder chose no LZMA" NOT at EQUAL -1)
file(RENAME ${WORK}/data/sample.txt ${WORK}/data/original.txt)
zerbant(u sample.zrbt)
file(READ ${WORK}/data/sample.txt back)
check("the unpacked file differs from the original" back STREQUAL sample)

# The settings are read from the plug-in folder, not from the build tree.
file(WRITE ${WORK}/moved/${folder}/zerbant.ini "[main]\npacker=21\n")
file(REMOVE ${WORK}/data/sample.zrbt)
zerbant(p sample.txt)
file(READ ${WORK}/data/sample.zrbt head LIMIT 600 HEX)
string(FIND "${head}" "48413d32312c" at)  # HA=21,
check("the installed plug-in did not read the settings of its folder" NOT at EQUAL -1)

# S3A: tarvex.so is loaded from the plug-in folder.
file(WRITE ${WORK}/moved/${folder}/zerbant.ini "[main]\npacker=12\n")
file(REMOVE ${WORK}/data/sample.zrbt ${WORK}/data/original.txt)
zerbant(p sample.txt d)
file(READ ${WORK}/data/sample.zrbt head LIMIT 600 HEX)
string(FIND "${head}" "48413d31322c" at)  # HA=12,
check("the installed plug-in did not pack with S3A" NOT at EQUAL -1)
zerbant(u sample.zrbt)
file(READ ${WORK}/data/sample.txt back)
check("the S3A round trip differs from the original" back STREQUAL sample)
file(WRITE ${WORK}/moved/${folder}/zerbant.ini "[main]\npacker=21\n")

# A second install keeps the edited settings file.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/moved --strip
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("the second cmake --install failed: ${out}${err}" r EQUAL 0)
file(READ ${WORK}/moved/${folder}/zerbant.ini ini)
check("a new install replaced the edited settings file" ini STREQUAL "[main]\npacker=21\n")
file(REMOVE_RECURSE ${WORK})
