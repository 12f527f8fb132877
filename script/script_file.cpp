/*
 * Reads and writes script text as whole files and turns a failure into one line that names the
 * path. Loading runs readScriptBytes first and the UTF-8 check second, and the caller's text is
 * replaced only when both pass. Saving makes the same check before it hands the text to
 * replaceFileContents. The functions share no state and can be called in any order.
 */
#include "script/script_file.h"

#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/replace_file.h"

namespace scopelab {
namespace {

std::string failure(const char* verb, const std::string& path, const std::string& reason) {
    return std::string("Cannot ") + verb + " \"" + path + "\": " + reason;
}

std::string errnoText(int e) { return std::strerror(e); }

bool endsWithSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

}  // namespace

// Decodes one character per turn: the lead byte gives the length and the top bits, and each
// following byte adds six more. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC. Empty text is
// valid.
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
        // A character cut off by the end of the text is refused here, before the loop below could
        // read past the view.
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
    // Type and size are taken from the open descriptor, not the path, so they belong to the very
    // file that is read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // errno is kept first because close may overwrite it.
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
            // A signal can interrupt the read before it delivers bytes; that is no failure, so it
            // is tried again.
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            error = failure("load", path, errnoText(e));
            return false;
        }
        if (n == 0) break;
        read.append(chunk, static_cast<std::size_t>(n));
        // The file can grow after fstat, so the limit is checked again on the bytes read; exactly
        // 1048576 bytes still pass.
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
    // Checked before the file is touched: loadScriptFile would refuse to read such text back.
    if (!isValidUtf8(text)) {
        error = failure("save", named, "the script is not UTF-8 text");
        return false;
    }
    std::string reason;
    if (!replaceFileContents(path, text, reason)) {
        error = failure("save", named, reason);
        return false;
    }
    return true;
}

}  // namespace scopelab
