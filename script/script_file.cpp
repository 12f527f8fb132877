/*
 * Loads script text from disk and saves it back, refusing text that is not well-formed UTF-8 in
 * both directions. Loading runs from loadScriptFile through readScriptBytes, which judges the open
 * file by kind and size before it reads any of it. Saving checks the text first and only then
 * hands it to replaceFileContents. Refusals are worded by failure(), which quotes the path the
 * caller passed.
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

Status failure(const char* verb, const std::string& path, const std::string& reason) {
    return Status::failure(std::string("Cannot ") + verb + " \"" + path + "\": " + reason);
}

std::string errnoText(int e) { return std::strerror(e); }

bool endsWithSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

}  // namespace

// The lead byte gives the length and the top bits, and each continuation byte adds six more. E2 82
// AC starts at 0x02, becomes 0x82, then 0x20AC, and passes. Empty text is valid.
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
        // Must come before the loop below, which reads up to s[i + len - 1]; a sequence cut off by
        // the end of the text is refused here.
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

Result<std::string> loadScriptFile(const std::string& path) {
    Result<std::string> read = readScriptBytes(path);
    if (read.ok() && !isValidUtf8(*read)) return failure("load", path, "not UTF-8 text");
    return read;
}

Result<std::string> readScriptBytes(const std::string& path) {
    if (endsWithSlash(path)) return failure("load", path, "no file name");
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the S_ISREG test
    // can refuse it. Testing the descriptor rather than the path means that the file judged is the
    // file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure("load", path, errnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Kept before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        return failure("load", path, errnoText(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failure("load", path, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    }
    if (st.st_size > kMaxScriptFileBytes) {
        ::close(fd);
        return failure("load", path, "larger than 1 MB, not a script");
    }
    std::string read;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return failure("load", path, errnoText(e));
        }
        if (n == 0) break;
        read.append(chunk, static_cast<std::size_t>(n));
        // Checked again while reading, because the file can grow after fstat. Exactly
        // kMaxScriptFileBytes (1048576) still loads.
        if (static_cast<long long>(read.size()) > kMaxScriptFileBytes) {
            ::close(fd);
            return failure("load", path, "larger than 1 MB, not a script");
        }
    }
    ::close(fd);
    return read;
}

Status saveScriptFile(const std::string& named, std::string_view text) {
    // A symbolic link stays: the file it points to takes the new text.
    const std::string path = followLinks(named);
    if (endsWithSlash(named)) return failure("save", named, "no file name");
    // Comes before the write, so refused text leaves the file on disk untouched.
    if (!isValidUtf8(text)) return failure("save", named, "the script is not UTF-8 text");
    Status written = replaceFileContents(path, text);
    if (!written.ok()) return failure("save", named, written.message());
    return written;
}

}  // namespace scopelab
