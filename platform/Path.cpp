/*
 * Translates names between Windows form (backslashes, drive letters, Windows-1252 bytes) and
 * native UTF-8 paths, and finds, compares and matches them ignoring case. NativePath converts the
 * text without looking at the disk; ResolvePath builds on it and corrects the case of each part
 * from the folders' entries; LiesInside resolves both its paths that way before it compares real
 * places. Comparisons go through Folded, which decodes to characters first, so a name matches in
 * either encoding. The drive table, filled by SetDriveFolder, is shared by the whole process and
 * decides what NativePath makes of a drive letter.
 */
#include "platform/Path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// Unicode characters of the Windows-1252 bytes 80h..9Fh. The five bytes the
// code page leaves undefined stand for the control characters of the same
// number, as Windows converts them.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t FromCp1252(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t{byte};
}

// The Windows-1252 byte of a character, or -1 when the code page lacks it.
int ToCp1252(char32_t c) {
  // 80h to 9Fh must go through the table: U+0081 is found there and gives 81h, while U+0080 is not
  // and gives -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == c) return 0x80 + i;
  }
  return -1;
}

// Length of the valid UTF-8 sequence of two or more bytes starting at i, or
// 0 when none starts there (overlong forms and surrogates are not valid).
size_t Utf8Sequence(std::string_view s, size_t i, char32_t& c) {
  // c may be overwritten even when the result is 0, so callers use it only after a non-zero
  // length. ASCII also returns 0.
  const auto b0 = static_cast<uint8_t>(s[i]);
  size_t n;
  char32_t min;
  // C0h and C1h could only start overlong forms, and F5h upward would pass 10FFFFh.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, min = 0x80, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, min = 0x800, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum catches the remaining overlong forms: E0 9F BF decodes to 7FFh, below 800h. A
  // valid C3 A9 gives (3 << 6) | 29h = E9h.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The characters of a name in either encoding: valid UTF-8 sequences are
// decoded, every other byte is a Windows-1252 character.
std::u32string Characters(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = Utf8Sequence(s, i, c);
    if (n == 0) {
      c = FromCp1252(static_cast<uint8_t>(s[i]));
      n = 1;
    }
    out += c;
    i += n;
  }
  return out;
}

// Upper case of the letters Windows-1252 has in both cases.
char32_t Fold(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // F7h is the division sign, which sits among the letters but has no case. The letters in the
  // switch have their capitals at no fixed distance.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  switch (c) {
    case 0x0161:
      return 0x0160;
    case 0x0153:
      return 0x0152;
    case 0x017E:
      return 0x017D;
    case 0x00FF:
      return 0x0178;
    default:
      return c;
  }
}

std::u32string Folded(std::string_view s) {
  std::u32string out = Characters(s);
  for (char32_t& c : out) c = Fold(c);
  return out;
}

// Matches without recursion by remembering only the last star: on a mismatch that star takes one
// more character and matching resumes behind it. For "aab" and "*ab", the 'b' fails at the second
// 'a', the star takes the first 'a', and "ab" then fits.
bool Glob(const std::u32string& text, const std::u32string& pattern) {
  size_t t = 0, p = 0;
  size_t star = std::u32string::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// set tells a letter mapped to an empty folder from one never mapped, which matters for C with its
// default of "/".
struct Drive {
  bool set = false;
  std::string folder;
};
// Drive letters mapped to folders (SetDriveFolder), for the process.
std::array<Drive, 26> drives;

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link leading nowhere still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The first entry of folder (sorted by bytes) equal to name ignoring case.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  const std::u32string wanted = Folded(name);
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (Folded(candidate) != wanted) continue;
    // readdir gives no fixed order; keeping the smallest name makes the choice repeatable:
    // "README" wins over "Readme".
    if (!any || candidate < found) found.assign(candidate);
    any = true;
  }
  ::closedir(dir);
  return any;
}

// The real place of an existing file or folder, every link followed.
bool RealPath(const std::string& native, std::string& real) {
  char* resolved = ::realpath(native.empty() ? "." : native.c_str(), nullptr);
  if (resolved == nullptr) return false;
  real.assign(resolved);
  std::free(resolved);
  return true;
}

}  // namespace

std::string NativePath(std::string_view path) {
  std::string prefix;
  if (path.size() >= 2 && path[1] == ':' && DriveIndex(path[0]) >= 0) {
    std::string folder = DriveFolder(path[0]);
    if (folder.empty()) return std::string();
    path.remove_prefix(2);
    if (path.empty()) return folder;
    // The root is dropped because the path brings or gets its own slash: "C:\a" becomes "/a", not
    // "//a". "C:a" gives the same, as no current folder is kept per drive.
    prefix = folder == "/" ? std::string() : folder;
    if (path[0] != '/' && path[0] != '\\') prefix += '/';
  }
  std::string out = prefix;
  out.reserve(prefix.size() + path.size());
  for (size_t i = 0; i < path.size();) {
    const auto b = static_cast<uint8_t>(path[i]);
    // Bytes of a multi-byte UTF-8 sequence are all 80h or more, so a backslash found here is a
    // real separator.
    if (b < 0x80) {
      out += b == '\\' ? '/' : static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t c;
    size_t n = Utf8Sequence(path, i, c);
    // Valid UTF-8 wins: the bytes C3 A9 are kept as one character even if they were meant as two
    // Windows-1252 letters.
    if (n > 0) {
      out.append(path.substr(i, n));
      i += n;
    } else {
      AppendUtf8(out, FromCp1252(b));
      ++i;
    }
  }
  return out;
}

std::string InternalName(std::string_view native) {
  std::string out;
  out.reserve(native.size());
  for (size_t i = 0; i < native.size();) {
    char32_t c;
    size_t n = Utf8Sequence(native, i, c);
    // A character the code page lacks keeps its UTF-8 bytes, so NativePath can still recognise it.
    // Separators and drive folders are not turned back.
    int byte = n > 0 ? ToCp1252(c) : -1;
    if (n == 0) {
      out += native[i];
      ++i;
    } else if (byte >= 0) {
      out += static_cast<char>(byte);
      i += n;
    } else {
      out.append(native.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string ResolvePath(std::string_view path) {
  std::string native = NativePath(path);
  // An exact match wins, and the folders are searched only when it fails.
  if (native.empty() || Exists(native)) return native;
  std::string result;
  size_t i = 0;
  if (native[0] == '/') {
    result = "/";
    i = 1;
  }
  // At the start of each round result is empty or ends in '/', so a part can be appended directly.
  // With "data/file.txt" on disk, "/Data/FILE.txt" becomes "/data/file.txt".
  while (i < native.size()) {
    size_t end = native.find('/', i);
    if (end == std::string::npos) end = native.size();
    std::string part = native.substr(i, end - i);
    if (!part.empty()) {
      std::string candidate = result + part;
      std::string found;
      if (part == "." || part == ".." || Exists(candidate)) {
        result = std::move(candidate);
      } else if (FindIgnoringCase(result, part, found)) {
        result += found;
      } else {
        // Nothing further can exist below a missing part.
        return result + native.substr(i);
      }
    }
    if (end < native.size()) result += '/';
    i = end + 1;
  }
  return result;
}

bool LiesInside(std::string_view path, std::string_view folder) {
  std::string home;
  if (!RealPath(ResolvePath(folder), home)) return false;
  std::string head = ResolvePath(path);
  if (head.empty()) return false;
  // Walk up to the longest part that exists; what lies below it is new.
  std::vector<std::string> fresh;
  for (;;) {
    struct stat st;
    if (::lstat(head.c_str(), &st) == 0) break;
    size_t slash = head.find_last_of('/');
    // Names are collected from the end: for "/home/new/a.txt" with only "/home" present, "a.txt"
    // comes before "new", which is why they are joined in reverse below.
    fresh.push_back(slash == std::string::npos ? head : head.substr(slash + 1));
    if (slash == std::string::npos) {
      head = ".";
      break;
    }
    head = slash == 0 ? std::string("/") : head.substr(0, slash);
  }
  std::string real;
  if (!RealPath(head, real)) return false;  // a link leading nowhere, or round in a loop
  for (auto part = fresh.rbegin(); part != fresh.rend(); ++part) {
    if (part->empty() || *part == ".") continue;
    // Going up from a folder that does not exist has no real place to check, so it is refused.
    if (*part == "..") return false;
    if (real.back() != '/') real += '/';
    real += *part;
  }
  // The closing slash keeps "/a/bc" from counting as inside "/a/b". The folder itself is not
  // inside either, as real must be longer than the prefix.
  const std::string prefix = home.back() == '/' ? home : home + "/";
  return real.size() > prefix.size() && real.compare(0, prefix.size(), prefix) == 0;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }

bool WildcardMatch(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  const bool hasDot = name.find('.') != std::string_view::npos;
  // A final ".*" also fits a name without a dot: "setup.*" matches "SETUP".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && !hasDot &&
      Glob(Folded(name), Folded(pattern.substr(0, pattern.size() - 2)))) {
    return true;
  }
  // A final '.' asks for names without a dot: "*." matches "readme" but not "a.txt".
  if (!pattern.empty() && pattern.back() == '.') {
    return !hasDot && Glob(Folded(name), Folded(pattern.substr(0, pattern.size() - 1)));
  }
  return Glob(Folded(name), Folded(pattern));
}

void SetDriveFolder(char letter, std::string_view folder) {
  int i = DriveIndex(letter);
  if (i < 0) return;
  // Trailing slashes go, except for the root alone, because NativePath puts a separator after the
  // folder.
  std::string f(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  drives[static_cast<size_t>(i)] = Drive{true, std::move(f)};
}

std::string DriveFolder(char letter) {
  int i = DriveIndex(letter);
  if (i < 0) return std::string();
  const Drive& drive = drives[static_cast<size_t>(i)];
  if (!drive.set) return i == 'C' - 'A' ? std::string("/") : std::string();
  return drive.folder;
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too short and is retried at twice the size; any other error
    // gives ".".
    if (errno != ERANGE) return std::string(".");
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace platform
