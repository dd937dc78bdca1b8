# The third-party libraries, found once for the whole tree. The Debian packages that provide
# them are listed in scripts/debian-packages.txt.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(SQLite3 REQUIRED)

# Images need Cairo alone; only the UI toolkit's text takes Pango.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
# Image decoding: libpng and libjpeg-turbo (linked privately by platform_graphics; the tests and
# benchmarks that make their own files link them too).
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
# The web view: WebKitGTK 6.0 (GTK 4), linked privately by platform_web only.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
# The simulator's device window: GTK 4 (WebKitGTK's own toolkit) on X11, linked by
# platform_simulator only.
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4 gtk4-x11 x11)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# Debian's cpp-httplib is compiled: its flags must match exactly, or SSLServer is missing.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(SDK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(SDK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
