# cmake -DCLANG_FORMAT=PROGRAM -DROOT=SOURCE_DIR -P CheckFormat.cmake
# Fails naming every C++ file under src/ tests/ bench/ fuzz/ tools/ that clang-format with the
# project's .clang-format would change (run `clang-format -i FILE` on it); the test Format.Tree.
set(patterns)
foreach(folder src tests bench fuzz tools)
  list(APPEND patterns ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
endforeach()
file(GLOB_RECURSE files ${patterns})
list(FILTER files EXCLUDE REGEX "/node_modules/")
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C++ files under ${ROOT}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE status ERROR_VARIABLE findings)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]+: (error|warning): code should be clang-formatted" lines
         "${findings}")
  set(unformatted)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: (error|warning): .*" "" file "${line}")
    file(RELATIVE_PATH file ${ROOT} ${file})
    list(APPEND unformatted ${file})
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  list(JOIN unformatted "\n  " named)
  string(SUBSTRING "${findings}" 0 4000 first)
  message(FATAL_ERROR "not formatted as .clang-format says (clang-format -i FILE):\n  ${named}\n"
                      "${first}")
endif()
message(STATUS "${count} files formatted as .clang-format says")
