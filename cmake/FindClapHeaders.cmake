# The CLAP ABI headers: a system clap/clap.h when there is one, else the copy shipped in dpf-source.
find_path(CLAP_INCLUDE_DIR NAMES clap/entry.h clap/plugin-factory.h
  PATHS /usr/include /usr/local/include /usr/share/dpf/distrho/src
  NO_DEFAULT_PATH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ClapHeaders REQUIRED_VARS CLAP_INCLUDE_DIR)
if(ClapHeaders_FOUND AND NOT TARGET clap::headers)
  add_library(clap::headers INTERFACE IMPORTED)
  set_target_properties(clap::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CLAP_INCLUDE_DIR})
  # Marked system so the headers' own warnings stay out of ours.
  set_target_properties(clap::headers PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CLAP_INCLUDE_DIR})
endif()
