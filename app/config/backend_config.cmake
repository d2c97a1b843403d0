# Backend the application talks to, fixed at build time. The defaults point at the local
# backend of scripts/backend; a deployer sets a hosted project's address and publishable key.
set(QUORVEL_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Base address of the backend")
set(QUORVEL_BACKEND_ANON_KEY "" CACHE STRING "Publishable API key of the backend")
set(QUORVEL_BACKEND_ENVIRONMENT "production" CACHE STRING "Backend environment: production or development")
set_property(CACHE QUORVEL_BACKEND_ENVIRONMENT PROPERTY STRINGS production development)
# The service's web pages (the stadium dashboard, the check-in pages), ending with "/".
set(QUORVEL_WEB_BASE_URL "https://web.quorvel.test/" CACHE STRING "Base address of the service's web pages")
if(NOT QUORVEL_WEB_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "QUORVEL_WEB_BASE_URL must end with /")
endif()
# The system administrator's sign-in address (member number "0-0"), chosen at deployment.
set(QUORVEL_SYSTEM_ADMIN_EMAIL "admin@quorvel.local" CACHE STRING "Sign-in address of the system administrator")
# The application's store listings, where an update notice links when a release names none.
set(QUORVEL_ANDROID_STORE_URL "https://play.google.com/store/apps/details?id=app.quorvel" CACHE STRING
  "Store listing of the Android application")
set(QUORVEL_IOS_STORE_URL "https://apps.apple.com/app/quorvel" CACHE STRING "Store listing of the iOS application")
if(NOT QUORVEL_BACKEND_ENVIRONMENT MATCHES "^(production|development)$")
  message(FATAL_ERROR "QUORVEL_BACKEND_ENVIRONMENT must be production or development")
endif()
# Escaped for a C string literal, so any value compiles as given.
foreach(_setting QUORVEL_BACKEND_URL QUORVEL_BACKEND_ANON_KEY QUORVEL_BACKEND_ENVIRONMENT QUORVEL_SYSTEM_ADMIN_EMAIL
    QUORVEL_WEB_BASE_URL QUORVEL_ANDROID_STORE_URL QUORVEL_IOS_STORE_URL)
  string(REPLACE "\\" "\\\\" _escaped "${${_setting}}")
  string(REPLACE "\"" "\\\"" _escaped "${_escaped}")
  set(${_setting}_C "${_escaped}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/backend_build_config.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/config/backend_build_config.h @ONLY)
target_include_directories(quorvel_core PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

# Texts: every JSON file under generated_l10n/texts/ becomes a resource, so a feature adds its
# own file without touching a shared list.
file(GLOB QUORVEL_TEXT_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/generated_l10n/texts/*.json)
set(_qrc "<RCC>\n  <qresource prefix=\"/l10n\">\n")
foreach(f ${QUORVEL_TEXT_FILES})
  get_filename_component(_name ${f} NAME)
  string(APPEND _qrc "    <file alias=\"${_name}\">${f}</file>\n")
endforeach()
string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvel_texts.qrc CONTENT "${_qrc}")
target_sources(quorvel_core PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvel_texts.qrc)
