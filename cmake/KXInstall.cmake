# Install rules and the Debian package: the framework's libraries, public headers (one include
# folder, as the tree uses them: "core/KXClasses.h", "SkStrUtils.h", "KXStartupCheck.h"), the
# CMake package with resource embedding and kexalo_add_application, and the browser scripts,
# images and templates as files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kexalo)
set(KX_INSTALL_ASSETSDIR ${CMAKE_INSTALL_DATADIR}/kexalo)

set(KX_INSTALLED_TARGETS sktransport kxassets kexalo)
foreach(Layer core data content session render controls forms server)
  list(APPEND KX_INSTALLED_TARGETS kx${Layer})
endforeach()
if(TARGET kxhost)
  list(APPEND KX_INSTALLED_TARGETS kxhost)
endif()
install(TARGETS ${KX_INSTALLED_TARGETS} EXPORT KexaloTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${KX_INSTALL_INCLUDEDIR})
install(EXPORT KexaloTargets NAMESPACE Kexalo:: DESTINATION ${KX_INSTALL_CMAKEDIR})
# The test helpers, where GoogleTest was found: kexalo_add_application's TESTS link them.
if(TARGET kxtestsupport)
  install(TARGETS kxtestsupport EXPORT KexaloTestSupportTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT KexaloTestSupportTargets NAMESPACE Kexalo:: DESTINATION ${KX_INSTALL_CMAKEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/support/ DESTINATION ${KX_INSTALL_INCLUDEDIR}/testsupport
          FILES_MATCHING PATTERN "*.h")
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/transport/ ${PROJECT_SOURCE_DIR}/host/
        DESTINATION ${KX_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" PATTERN "window" EXCLUDE)
foreach(Layer core data content session render controls forms server)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/${Layer}/ DESTINATION ${KX_INSTALL_INCLUDEDIR}/${Layer}
          FILES_MATCHING PATTERN "*.h")
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/assets/gfx ${PROJECT_SOURCE_DIR}/lib/assets/templates
        DESTINATION ${KX_INSTALL_ASSETSDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/assets/scripts/ DESTINATION ${KX_INSTALL_ASSETSDIR}/scripts
        PATTERN "browser" EXCLUDE)
# the three browser files as the build assembles them from their shared parts
install(DIRECTORY ${KX_ASSEMBLED_SCRIPTS}/ DESTINATION ${KX_INSTALL_ASSETSDIR}/scripts)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KexaloConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KexaloConfig.cmake
                              INSTALL_DESTINATION ${KX_INSTALL_CMAKEDIR}
                              PATH_VARS KX_INSTALL_ASSETSDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KexaloConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KexaloConfig.cmake ${PROJECT_BINARY_DIR}/KexaloConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/KXEmbed.cmake ${PROJECT_SOURCE_DIR}/cmake/KXEmbedGen.cmake
              ${PROJECT_SOURCE_DIR}/cmake/KexaloApplication.cmake
        DESTINATION ${KX_INSTALL_CMAKEDIR})

# The demo as a service: the executable where the unit's ExecStart looks for it (it needs nothing
# beside it, its pages and scripts are compiled in and its files live in the unit's state folder),
# its designer's pages (the unit copies them into that folder's Templates/), the unit where
# systemd looks for packaged units, and the README and docs/ the unit names as its help.
if(TARGET kexalo-demo)
  install(TARGETS kexalo-demo RUNTIME DESTINATION lib/kexalo)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/Templates DESTINATION ${KX_INSTALL_ASSETSDIR}/demo)
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kexalo-demo.service DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kexalo)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kexalo)
endif()

# `make package`: a Debian package of the development files (static libraries, so an
# application built with it needs only the run-time libraries listed here) and the demo service,
# whose own run-time libraries (the window toolkit among them) dpkg-shlibdeps adds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kexalo)
set(CPACK_PACKAGE_VENDOR "Kexalo")
set(CPACK_PACKAGE_CONTACT "Kexalo developers <dev@kexalo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kexalo: web server and server-side forms framework (development files and the demonstration service)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "cmake (>= 3.25), g++ (>= 4:12), pkg-config, zlib1g-dev, libssl-dev (>= 3), libinih-dev, libjemalloc2, libsqlite3-dev, libpq-dev")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The test helpers need GoogleTest's headers only where an application builds its tests.
if(TARGET kxtestsupport)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libgtest-dev, libgmock-dev")
endif()
include(CPack)
