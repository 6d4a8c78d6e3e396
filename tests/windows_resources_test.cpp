// The Windows program as Explorer, the taskbar and Windows' loader see it:
// its version information (the package's version), its icon at the sizes
// Windows asks for, and its manifest. Read from intro.exe as a data file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Copies each char on its own without decoding it, which holds for ASCII only; a UTF-8 sequence
// would turn into several wide characters.
std::wstring widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

const std::wstring program = widen(INTRO_EXE);

// Each test gets its own mapping of the executable. Only resources and LoadImageW go through
// `module_`; the version and ExtractIconExW calls open the file by path.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // Mapped as data, the executable runs no code and needs none of its DLLs, yet the resource
        // functions accept the handle.
        module_ = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot read " << INTRO_EXE << " (error " << GetLastError() << ")";
    }
    // googletest calls this even after a fatal failure in SetUp, when `module_` is still null.
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // The bytes of resource `id` of `type`; empty when there is none.
    std::string_view resource(LPCWSTR id, LPCWSTR type) const {
        HRSRC found = FindResourceW(module_, id, type);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        // LockResource gives a pointer into the mapped module and needs no unlock, so the returned
        // view is valid only until TearDown frees the module.
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (bytes == nullptr) return {};
        return {static_cast<const char*>(bytes), SizeofResource(module_, found)};
    }

    HMODULE module_ = nullptr;
};

TEST_F(Program, VersionInformationIsThePackages) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version information";
    // VerQueryValueW hands out pointers into this buffer and copies nothing, so it must outlive
    // `fixed` and each `value` below.
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, INTRO_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        // The table's key is the language and code page in hex: 0409 is US English, 04B0 is 1200,
        // UTF-16.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) || chars == 0) {
            return std::wstring();
        }
        // `chars` counts the terminating null too; keeping it in the string would make every
        // comparison fail.
        return std::wstring(value, wcsnlen(value, chars));
    };
    EXPECT_EQ(text(L"ProductName"), L"KELVORN Intro");
    EXPECT_EQ(text(L"FileDescription"), L"KELVORN Intro");
    EXPECT_EQ(text(L"FileVersion"), widen(INTRO_VERSION));
    EXPECT_EQ(text(L"ProductVersion"), widen(INTRO_VERSION));
    EXPECT_EQ(text(L"OriginalFilename"), L"intro.exe");
    // The copyright sign arrives as one UTF-16 character, not as UTF-8 bytes.
    EXPECT_EQ(text(L"LegalCopyright"), L"\u00A9 2026 Ilka Vornholt");
}

// The icon group's directory, as Windows picks a size from it.
#pragma pack(push, 2)
struct GroupEntry {
    // Packed to 2, an entry takes 14 bytes with `id` at offset 12; default alignment would pad it
    // to 16 and misplace every entry after the first.
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(Program, OneIconAtEverySizeWindowsShows) {
    // Index -1 with no output arrays asks for the number of icons and extracts none.
    EXPECT_EQ(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u) << "Explorer finds no icon, or several";

    const std::string_view group = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u) << "no icon resource 1";
    // The count is the little-endian WORD at offset 4 of the 6-byte header: bytes 06 00 give 6.
    // The unsigned casts keep bytes from 0x80 up from being sign-extended.
    const auto count =
        static_cast<std::size_t>(static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8);
    // Six entries make 6 + 6 * 14 = 90 bytes. Being fatal, this also keeps the loop's reads inside
    // the resource.
    ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        GroupEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.bits, 32) << "entry " << i;
        EXPECT_EQ(entry.width, entry.height) << "entry " << i;
        // The width is one byte, so 256 does not fit and is stored as 0.
        sizes.insert(entry.width == 0 ? 256 : entry.width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

    // Each size loads as an icon of exactly that size.
    for (const int size : sizes) {
        HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO parts{};
        // GetIconInfo creates new bitmaps that belong to the caller, hence the two DeleteObject
        // calls besides DestroyIcon.
        ASSERT_TRUE(GetIconInfo(icon, &parts));
        BITMAP colour{};
        GetObjectW(parts.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        DestroyIcon(icon);
    }
}

TEST_F(Program, ManifestAsksForNothingOldAndScalesItself) {
    const std::string_view manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    const std::string text(manifest);
    // Per-monitor DPI awareness (V2 where Windows has it), Windows 7 to 11,
    // and no elevation.
    EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << text;
    // The older element, for Windows versions that do not know dpiAwareness.
    EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
    for (const char* os : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                           "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
        EXPECT_NE(text.find(os), std::string::npos) << "Windows " << os << " is not named";
    }
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find(std::string("version=\"") + INTRO_VERSION + ".0\""), std::string::npos);
}

}  // namespace
