#include "platform/FileURL.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/ByteSearch.h"
#include "platform/TextScanning.h"
#include "platform/Unicode.h"

namespace quillon::platform {

namespace {

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles from 4096 to
    // 8192 and so on; any other failure gives "/", so the caller still gets an absolute path.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Trailing slashes name the same location; the root keeps its one.
void dropTrailingSlashes(std::string& path) {
    // The size check keeps the root "/" intact, and "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
}

// Unreserved and sub-delimiter bytes of a file URL path stay as they are.
constexpr std::array<bool, 256> kAllowed = alphanumericTable("-._~!$&'()*+,;=:@/");

}  // namespace

void appendPercentEncodedPath(std::string& out, std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Most paths need no escape at all: copy the run of allowed bytes in one piece, found by a
    // vector search (listings encode every walked file).
    static const ByteClassFinder kEscaped([] {
        std::array<bool, 256> escaped{};
        for (std::size_t b = 0; b < 256; ++b) {
            escaped[b] = !kAllowed[b];
        }
        return escaped;
    }());
    // Bytes before `clean` are copied in one append; from that point on, each byte is checked on
    // its own.
    const std::size_t clean = kEscaped.next(path, 0);
    // The extra 16 bytes are reserved only when an escape follows, since each escape turns one
    // byte into three.
    out.reserve(out.size() + path.size() + (clean < path.size() ? 16 : 0));
    out.append(path.substr(0, clean));
    for (char ch : path.substr(clean)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (kAllowed[byte]) {
            out.push_back(ch);
        } else {
            // Each nibble is written as an uppercase hex digit: a space, 0x20, becomes "%20", and
            // byte 0xE9 becomes "%E9".
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
}

std::string percentEncodePath(std::string_view path) {
    std::string out;
    appendPercentEncodedPath(out, path);
    return out;
}

FileURL::FileURL(std::string_view path, bool isDirectory) : isDirectory_(isDirectory) {
    // An empty path is treated as relative too, so it resolves to the working directory itself.
    // For example, "a/" in "/home" becomes "/home/a/" and then "/home/a".
    if (path.empty() || path.front() != '/') {
        std::string base = currentDirectory();
        // When the working directory is the root, it already ends in "/", so no second slash is
        // added.
        if (base.back() != '/') {
            base.push_back('/');
        }
        path_ = base;
        path_.append(path);
    } else {
        path_ = path;
    }
    dropTrailingSlashes(path_);
}

FileURL FileURL::adopting(std::string path, bool isDirectory) {
    if (path.empty() || path.front() != '/') {
        // A relative path goes through the resolving constructor instead of being moved in.
        return FileURL(std::string_view(path), isDirectory);
    }
    FileURL url;
    url.path_ = std::move(path);
    url.isDirectory_ = isDirectory;
    dropTrailingSlashes(url.path_);
    return url;
}

std::string FileURL::absoluteString() const {
    std::string absolute;
    appendAbsoluteString(absolute);
    return absolute;
}

void FileURL::appendAbsoluteString(std::string& out) const {
    out.append("file://");
    appendPercentEncodedPath(out, path_);
    if (isDirectory_ && out.back() != '/') {
        out.push_back('/');
    }
}

std::string FileURL::lastPathComponent() const {
    // The root is its own last component; any other path gives the text after its last slash.
    if (path_ == "/") {
        return path_;
    }
    const auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string_view pathExtensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    // For example, ".profile" gives no extension, and neither does "a."; "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return {};
    }
    return name.substr(dot + 1);
}

LowercaseExtension::LowercaseExtension(std::string_view name) {
    const std::string_view extension = pathExtensionOf(name);
    // A short ASCII extension is lowercased by shifting only 'A' to 'Z' into `inline_`, so no
    // allocation is made; `view_` then points into this object.
    if (extension.size() <= sizeof inline_ && isAscii(extension)) {
        for (std::size_t i = 0; i < extension.size(); ++i) {
            const char c = extension[i];
            inline_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        view_ = std::string_view(inline_, extension.size());
    } else {
        other_ = lowercase(extension);
        view_ = other_;
    }
}

// Takes the same last component as lastPathComponent, but as a view, so no string is built.
LowercaseExtension::LowercaseExtension(const FileURL& file)
    : LowercaseExtension(file.path() == "/"
                             ? std::string_view(file.path())
                             : std::string_view(file.path()).substr(file.path().rfind('/') + 1)) {}

std::string FileURL::pathExtension() const {
    return std::string(pathExtensionOf(lastPathComponent()));
}

FileURL FileURL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string joined = path_;
    // A path that already ends in "/", such as the root, gets no second slash.
    if (joined.back() != '/') {
        joined.push_back('/');
    }
    joined.append(component);
    return FileURL(joined, isDirectory);
}

}  // namespace quillon::platform
