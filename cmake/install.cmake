# Install rules: the four libraries with versioned sonames, qvconvert, the public headers under
# include/QVCoreMySQL, a CMake package (find_package(QVCoreMySQL) gives QVCoreMySQL::QVCoreMySQL,
# QVCoreMySQL::QVSettings, QVCoreMySQL::QVSSHTunnel and QVCoreMySQL::QVCoreMySQL_Res) and the
# pkg-config file QVCoreMySQL.pc. Installed binaries find their libraries relative to
# themselves, and the debug information of each installed library goes to a file of its own
# under lib/debug, so the libraries themselves stay small.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QV_SOVERSION 1)
set(QV_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/QVCoreMySQL)
set(QV_LIBRARIES QVCoreMySQL QVSettings QVSSHTunnel QVCoreMySQL_Res)

foreach(lib ${QV_LIBRARIES})
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION}.0 SOVERSION ${QV_SOVERSION}
                                          INSTALL_RPATH "$ORIGIN")
  # Only the public interface is exported (cmake/exports.map); tests of the libraries' inner
  # parts link their objects (qvcore_static) instead.
  target_link_options(${lib} PRIVATE "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map")
  set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/exports.map)
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
                                              $<INSTALL_INTERFACE:${QV_INCLUDE_SUBDIR}>)
endforeach()
if(TARGET qvconvert)
  set_target_properties(qvconvert PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS qvconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS ${QV_LIBRARIES} EXPORT QVCoreMySQLTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT QVCoreMySQLTargets NAMESPACE QVCoreMySQL:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QVCoreMySQL)

# The public headers (cmake/public_headers.cmake), each under its folder below include/QVCoreMySQL.
install(FILES module/QVCoreMySQL.h DESTINATION ${QV_INCLUDE_SUBDIR})
foreach(header ${QV_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${QV_INCLUDE_SUBDIR}/${folder})
endforeach()

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QVCoreMySQLConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QVCoreMySQLConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QVCoreMySQL)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QVCoreMySQLConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QVCoreMySQLConfig.cmake ${CMAKE_BINARY_DIR}/QVCoreMySQLConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QVCoreMySQL)

configure_file(${CMAKE_SOURCE_DIR}/cmake/QVCoreMySQL.pc.in ${CMAKE_BINARY_DIR}/QVCoreMySQL.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/QVCoreMySQL.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debug information into lib/debug/<name>.debug, linked from each installed file by its
# debuglink, so the installed libraries and qvconvert stay small.
find_program(QV_OBJCOPY NAMES objcopy)
if(QV_OBJCOPY)
  set(QV_SPLIT_TARGETS ${QV_LIBRARIES})
  if(TARGET qvconvert)
    list(APPEND QV_SPLIT_TARGETS qvconvert)
  endif()
  foreach(t ${QV_SPLIT_TARGETS})
    if(t STREQUAL "qvconvert")
      set(dir ${CMAKE_INSTALL_BINDIR})
    else()
      set(dir ${CMAKE_INSTALL_LIBDIR})
    endif()
    install(CODE "
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${t}>\")
      set(dbg_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/debug\")
      file(MAKE_DIRECTORY \"\${dbg_dir}\")
      execute_process(COMMAND ${QV_OBJCOPY} --only-keep-debug \"\${file}\" \"\${dbg_dir}/$<TARGET_FILE_NAME:${t}>.debug\"
                      RESULT_VARIABLE r1)
      execute_process(COMMAND ${QV_OBJCOPY} --strip-debug --strip-unneeded
                              \"--add-gnu-debuglink=\${dbg_dir}/$<TARGET_FILE_NAME:${t}>.debug\" \"\${file}\"
                      RESULT_VARIABLE r2)
      if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0)
        message(FATAL_ERROR \"splitting the debug information of \${file} failed\")
      endif()")
  endforeach()
endif()
