#include "script/script_file.h"

#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scopelab {
namespace {

std::string failure(const char* verb, const std::string& path, const std::string& reason) {
    return std::string("Cannot ") + verb + " \"" + path + "\": " + reason;
}

std::string errnoText(int e) { return std::strerror(e); }

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool endsWithSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool loadScriptFile(const std::string& path, std::string& text, std::string& error) {
    std::string read;
    if (!readScriptBytes(path, read, error)) return false;
    if (!isValidUtf8(read)) {
        error = failure("load", path, "not UTF-8 text");
        return false;
    }
    text = std::move(read);
    return true;
}

bool readScriptBytes(const std::string& path, std::string& text, std::string& error) {
    if (endsWithSlash(path)) {
        error = failure("load", path, "no file name");
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = failure("load", path, errnoText(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        error = failure("load", path, errnoText(e));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        error = failure("load", path, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
        return false;
    }
    if (st.st_size > kMaxScriptFileBytes) {
        ::close(fd);
        error = failure("load", path, "larger than 1 MB, not a script");
        return false;
    }
    std::string read;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            error = failure("load", path, errnoText(e));
            return false;
        }
        if (n == 0) break;
        read.append(chunk, static_cast<std::size_t>(n));
        if (static_cast<long long>(read.size()) > kMaxScriptFileBytes) {
            ::close(fd);
            error = failure("load", path, "larger than 1 MB, not a script");
            return false;
        }
    }
    ::close(fd);
    text = std::move(read);
    return true;
}

bool saveScriptFile(const std::string& named, std::string_view text, std::string& error) {
    // A symbolic link stays: the file it points to takes the new text.
    const std::string path = followLinks(named);
    if (endsWithSlash(named)) {
        error = failure("save", named, "no file name");
        return false;
    }
    if (!isValidUtf8(text)) {
        error = failure("save", named, "the script is not UTF-8 text");
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = failure("save", named, "it is a folder");
        return false;
    }
    const std::string folder = folderOf(path);
    // A fresh short name beside the target (a long target name leaves no room
    // for a suffix); O_EXCL makes sure it is ours.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/.scopelab-saving-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = failure("save", named, errnoText(errno));
        return false;
    }
    // A replaced file keeps its permissions.
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int e = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, e = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, e = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        error = failure("save", named, errnoText(e));
        return false;
    }
    // Make the new name itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace scopelab
