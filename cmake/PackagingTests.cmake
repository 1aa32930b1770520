# Checks of what is installed beside the programs: the manual pages render
# without a warning, the bash completion completes options and values.
add_test(NAME man_pages_render
         COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/man_pages_test.sh
                 ${PROJECT_BINARY_DIR}/doc/rompush.1 ${PROJECT_BINARY_DIR}/doc/vrxsim.1)
set_tests_properties(man_pages_render PROPERTIES LABELS packaging SKIP_RETURN_CODE 77 TIMEOUT 60)
if(TARGET vrxsim)
  set_property(TEST man_pages_render PROPERTY ENVIRONMENT VRXSIM_BIN=$<TARGET_FILE:vrxsim>)
endif()

add_test(NAME bash_completion
         COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/completion_test.sh
                 ${PROJECT_SOURCE_DIR}/packaging/bash-completion/rompush)
set_tests_properties(bash_completion PROPERTIES LABELS packaging TIMEOUT 60)
