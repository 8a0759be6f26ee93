#ifndef TARNELSETUP_PRODUCT_REGISTRY_H_
#define TARNELSETUP_PRODUCT_REGISTRY_H_

// Where the product keeps its registration: one key under
// HKEY_LOCAL_MACHINE, in the registry view of a 32-bit process. Every
// reader and writer names it through these.
class ProductRegistry {
 public:
  static constexpr wchar_t kProductKey[] = L"Software\\Norvane\\KivoNT";
  // The maker's key above it, removed with it when nothing else is left.
  static constexpr wchar_t kMakerKey[] = L"Software\\Norvane";
  // The installation folder, the installed version, the version to report,
  // and a stale version an old installer left.
  static constexpr wchar_t kInstallValue[] = L"Install";
  static constexpr wchar_t kVersionValue[] = L"version";
  static constexpr wchar_t kReportVersionValue[] = L"rversion";
  static constexpr wchar_t kStaleVersionValue[] = L"oversion";
};

#endif  // TARNELSETUP_PRODUCT_REGISTRY_H_
