# Installs the libraries, their headers and a CMake package, so that a
# consumer writes find_package(velkor_eng_misc CONFIG REQUIRED) and links
# velkor::eng_misc.
include(CMakePackageConfigHelpers)

install(TARGETS velkor_util velkor_sys velkor_comp velkor_eng_interf velkor_math velkor_eng_misc
  EXPORT velkor_eng_misc_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(dir src/platform/util src/platform/sys src/platform/comp src/platform/eng_interf
            src/math src/eng/misc)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velkor_eng_misc)
install(EXPORT velkor_eng_misc_targets NAMESPACE velkor:: DESTINATION ${config_dir})
# The Bullet broad phase, when built, has an export set of its own, which the
# package loads only after finding Bullet again.
if(TARGET velkor_bullet)
  install(EXPORT velkor_bullet_targets NAMESPACE velkor:: DESTINATION ${config_dir})
endif()
# So has the FCL collision manager, loaded only after finding FCL again.
if(TARGET velkor_fcl)
  install(EXPORT velkor_fcl_targets NAMESPACE velkor:: DESTINATION ${config_dir})
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/velkor_eng_miscConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velkor_eng_miscConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velkor_eng_miscConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velkor_eng_miscConfig.cmake
              ${PROJECT_BINARY_DIR}/velkor_eng_miscConfigVersion.cmake
        DESTINATION ${config_dir})
