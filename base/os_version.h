#ifndef BASE_OS_VERSION_H_
#define BASE_OS_VERSION_H_

namespace base {

// The version numbers of the running system.
struct OSVersionNumbers {
  // False when the query failed; every number is then zero.
  bool known;
  unsigned long major;
  unsigned long minor;
  unsigned long build;
  // VER_PLATFORM_WIN32s, VER_PLATFORM_WIN32_WINDOWS or VER_PLATFORM_WIN32_NT.
  unsigned long platform_id;
};

// What GetVersionExW reports (the extended record first, then the plain one
// for systems that know only that). For a program whose manifest names no
// newer Windows these stop at 6.2, and Wine reports whatever version its
// prefix is set to. Asked once per process and kept.
const OSVersionNumbers& GetOSVersionNumbers();

// What the system really runs, past the manifest's cap: RtlGetVersion of the
// loaded ntdll. Not known when ntdll does not offer it or it fails. Asked
// once per process and kept.
const OSVersionNumbers& GetRealOSVersionNumbers();

}  // namespace base

#endif  // BASE_OS_VERSION_H_
