#pragma once
// The outcome of an operation that can fail with a one-line message:
// Status when nothing else comes back, Result<T> when a value does. Both are
// [[nodiscard]], so a caller that drops one without looking is a compiler
// warning (an error in the -Werror builds). The message is the whole text
// shown to the user, word for word as the operation wrote it; success carries
// none, costs no allocation, and is what a default-made Status holds.
//
//   Status saveThing(const std::string& path);
//   Result<Thing> loadThing(const std::string& path);
//
//   if (Status s = saveThing(path); !s.ok()) report(s.message());
//   Result<Thing> thing = loadThing(path);
//   if (!thing.ok()) return thing.status();
//   use(*thing);
//
// The project's own rather than a library's: of what Debian 12 packages,
// abseil's Status marks no unused result under GCC and uses its own
// string_view in that build, and pulls a dozen shared libraries into the
// core; Boost's Outcome needs a hand-picked policy for a text error and its
// headers are a large build dependency for a type of this size.
//
// Thread safety: a value type; one object is used by one thread at a time.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace scopelab {

class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;

    // A failure with the message shown to the user.
    static Status failure(std::string message) {
        Status s;
        s.failed_ = true;
        s.message_ = std::move(message);
        return s;
    }

    bool ok() const noexcept { return !failed_; }
    // Empty on success.
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
    bool failed_ = false;
};

// A value, or the failed Status that says why there is none.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // implicit: `return value;`
    // `failed` must not be ok(): a Result without a value always says why.
    Result(Status failed) : status_(std::move(failed)) {  // implicit: `return status;`
        if (status_.ok()) misuse("a Result was made from a Status that is ok");
    }

    bool ok() const noexcept { return value_.has_value(); }
    const Status& status() const noexcept { return status_; }
    const std::string& message() const noexcept { return status_.message(); }

    // The value; only when ok() (the program ends otherwise, with one line on
    // standard error).
    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }
    T& operator*() & { return checked(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &value(); }

private:
    T& checked() {
        if (!value_) misuse("the value of a failed Result was read");
        return *value_;
    }
    [[noreturn]] static void misuse(const char* what) {
        std::fprintf(stderr, "scopelab: %s\n", what);
        std::abort();
    }

    std::optional<T> value_;
    Status status_;
};

}  // namespace scopelab
