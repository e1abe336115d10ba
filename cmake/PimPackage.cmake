# The Debian package of the application (tools/package): what the install rules install, under
# /usr. Its library dependencies come from dpkg-shlibdeps; what the program loads by other means
# is named here: the fonts its font aliases map to, and Mesa's EGL and GL drivers, which
# libglvnd opens by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pim-composition-4mk-ra-q)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pim developers <pim@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio-reactive visuals: a picture that moves with the sound of the microphone")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Listens to the audio input, measures its loudness and, above a threshold, drives a white bar\n"
  "and a number through an analog-video distortion and a tile scramble, in a window that can be\n"
  "recorded to a movie. pim-control drives it over its control channel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core, fonts-lato, libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hwdata")
include(CPack)
