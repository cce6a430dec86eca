# Checks that each shared library given in LIBS (";"-separated) defines exactly the functions
# named in EXPECTED (";"-separated) in its dynamic symbol table. Run with cmake -P.
list(SORT EXPECTED)

foreach(lib ${LIBS})
  execute_process(COMMAND ${NM} -D --defined-only ${lib}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${lib}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  if(NOT names STREQUAL EXPECTED)
    message(FATAL_ERROR "${lib} exports\n  ${names}\nexpected\n  ${EXPECTED}")
  endif()
endforeach()
