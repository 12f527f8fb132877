// The controller's script actions: compile, load, save and the examples.

#include "app/oscilloscope.h"
#include "script/compiler.h"
#include "script/examples.h"
#include "script/script_file.h"

namespace scopelab {

void Oscilloscope::read() {
    const std::string text = list->string();
    CompileTarget target = network_.compileTarget(switches_.smplrate.load(), switches_.samples.load());
    // Cleared first, so the same message after an edit marks its line again.
    showMessage(MessageKind::kNone, "");
    showMessage(MessageKind::kCompile, compileScript(text, target));
    publishNetwork();
}

std::string Oscilloscope::scriptFilePath() const { return documentsDirectory() + "/" + file->stringValue(); }

void Oscilloscope::showStorageOutcome(bool ok, std::string error) {
    if (ok) {
        if (!storageMessage_.empty() && errtext->stringValue() == storageMessage_) showMessage(MessageKind::kNone, "");
        storageMessage_.clear();
    } else {
        ++storageFailures_;
        storageMessage_ = error;
        showMessage(MessageKind::kStorage, std::move(error));
    }
}

void Oscilloscope::load() {
    std::string text, error;
    const bool ok = loadScriptFile(scriptFilePath(), text, error);
    if (ok) list->setString(std::move(text));
    showStorageOutcome(ok, std::move(error));
}

void Oscilloscope::save() {
    std::string error;
    const bool ok = saveScriptFile(scriptFilePath(), list->string(), error);
    showStorageOutcome(ok, std::move(error));
}

void Oscilloscope::example1() { list->setString(std::string(exampleScript(1))); }
void Oscilloscope::example2() { list->setString(std::string(exampleScript(2))); }
void Oscilloscope::example3() { list->setString(std::string(exampleScript(3))); }
void Oscilloscope::example4() { list->setString(std::string(exampleScript(4))); }

}  // namespace scopelab
