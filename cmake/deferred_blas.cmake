# pelox_deferred_blas_archive(ARCHIVE OUT_VAR): the static BLAS archive
# preceded by a copy of its member memory.o (the library's start and stop,
# and its work-buffer allocator) that no longer registers the start as a
# constructor, and whose calls of malloc go to pelox_blas_buffer_malloc
# (numeric/blas_module.cc).  The allocator tries mmap and then malloc for
# a buffer, and starts again for ever while both fail (a memory limit, as
# `ulimit -v` sets it): the replacement ends that loop with std::bad_alloc.
# The copy defines every symbol the member defines, so the linker takes it
# and never pulls the member from the archive.  OUT_VAR is set to the list
# of the two, or left at ARCHIVE when the copy cannot be made.
#
# The archive itself is left as it is: writing the member back into a copy
# of it makes the archiver rebuild the index of its 15000 members, some
# three minutes at every configure.
function(pelox_deferred_blas_archive archive out_var)
  find_program(PELOX_AR NAMES ar)
  find_program(PELOX_OBJCOPY NAMES objcopy)
  if(NOT PELOX_AR OR NOT PELOX_OBJCOPY)
    return()
  endif()
  get_filename_component(real ${archive} REALPATH)
  set(dir ${CMAKE_BINARY_DIR}/deferred_blas)
  set(object ${dir}/memory_deferred.o)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${PELOX_AR} x ${real} memory.o WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc_extract OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc_extract EQUAL 0 OR NOT EXISTS ${dir}/memory.o)
    return()
  endif()
  execute_process(COMMAND ${PELOX_OBJCOPY} --remove-section=.init_array
                          --remove-section=.rela.init_array
                          --redefine-sym malloc=pelox_blas_buffer_malloc memory.o ${object}
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc_strip OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc_strip EQUAL 0 OR NOT EXISTS ${object})
    return()
  endif()
  set(${out_var} ${object} ${real} PARENT_SCOPE)
endfunction()
