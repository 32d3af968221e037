# pelox_deferred_blas_archive(ARCHIVE OUT_VAR): a copy of the static BLAS
# archive in the build tree whose member memory.o (the library's start and
# stop) no longer registers the start as a constructor.  OUT_VAR is set to
# the copy, or left at ARCHIVE when the copy cannot be made.
function(pelox_deferred_blas_archive archive out_var)
  find_program(PELOX_AR NAMES ar)
  find_program(PELOX_OBJCOPY NAMES objcopy)
  if(NOT PELOX_AR OR NOT PELOX_OBJCOPY)
    return()
  endif()
  get_filename_component(real ${archive} REALPATH)
  set(dir ${CMAKE_BINARY_DIR}/deferred_blas)
  set(copy ${dir}/libopenblas_deferred.a)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${PELOX_AR} x ${real} memory.o WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc_extract OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc_extract EQUAL 0 OR NOT EXISTS ${dir}/memory.o)
    return()
  endif()
  execute_process(COMMAND ${PELOX_OBJCOPY} --remove-section=.init_array
                          --remove-section=.rela.init_array memory.o
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc_strip OUTPUT_QUIET ERROR_QUIET)
  file(COPY_FILE ${real} ${copy} RESULT rc_copy)
  if(NOT rc_strip EQUAL 0 OR NOT rc_copy EQUAL 0)
    return()
  endif()
  execute_process(COMMAND ${PELOX_AR} r ${copy} memory.o WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc_replace OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc_replace EQUAL 0)
    return()
  endif()
  set(${out_var} ${copy} PARENT_SCOPE)
endfunction()
