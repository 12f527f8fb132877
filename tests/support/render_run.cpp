/*
 * Runs the render tool through the system shell, sends its output to files in the test's folder
 * and reads them back with the exit status. render() makes a single call of the tool, while
 * shell() takes a whole command line.
 */
#include "tests/support/render_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scopelab::testing {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

RenderRun render(const TempDir& dir, const std::string& args) {
    // The Documents folder must follow --home alone, whatever the caller's
    // configuration folder says.
    const std::string command = "env -u XDG_CONFIG_HOME " + std::string(SCOPELAB_RENDER_PATH) + " " + args + " >" + dir.file("stdout") +
                                " 2>" + dir.file("stderr") + " </dev/null";
    RenderRun r;
    const int raw = std::system(command.c_str());
    // -1 also covers a shell that could not be started.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir.file("stdout"));
    r.err = slurp(dir.file("stderr"));
    return r;
}

RenderRun shell(const TempDir& dir, std::string command) {
    for (std::size_t at = command.find("R "); at != std::string::npos; at = command.find("R ", at + 1)) {
        // Only an R standing as a word of its own is replaced: "R a | R b" changes twice, "FOR x"
        // not at all.
        if (at == 0 || command[at - 1] == ' ' || command[at - 1] == '|' || command[at - 1] == ';' || command[at - 1] == '(') {
            command.replace(at, 1, SCOPELAB_RENDER_PATH);
            // Skips the inserted path so that it is not searched itself.
            at += std::string(SCOPELAB_RENDER_PATH).size();
        }
    }
    // The braces make the redirections cover every command in the list. The text is wrapped in
    // single quotes below, so the command must not contain any.
    const std::string full = "cd " + dir.path() + " && { " + command + " ; } >stdout 2>stderr </dev/null";
    RenderRun r;
    const int raw = std::system(("env -u XDG_CONFIG_HOME sh -c '" + full + "'").c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir.file("stdout"));
    r.err = slurp(dir.file("stderr"));
    return r;
}

}  // namespace scopelab::testing
