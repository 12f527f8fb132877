// The controller's script actions: compile, load, save and the examples.

#include "app/oscilloscope.h"
#include "script/compiler.h"
#include "script/examples.h"
#include "script/script_file.h"

namespace scopelab {

// The compile target and the sweep check are both built from the switches as they stand now, and
// publishNetwork() is called whether or not the compile succeeded.
void Oscilloscope::read() {
    const std::string text = list->string();
    CompileTarget target = network_.compileTarget(switches_.smplrate.load(), switches_.samples.load());
    // The rate is captured by value, so every sweep length the compiler asks about is judged
    // against the same one. The plan is scratch; only the message goes back.
    const SweepCheck checkSweep = [this, rate = switches_.smplrate.load()](float length) {
        SweepPlan plan;
        return sweep_.plan(length, rate, plan).message();
    };
    // Cleared first, so the same message after an edit marks its line again.
    showMessage(MessageKind::kNone, "");
    CompileResult result = compileScript(text, target, checkSweep);
    showMessage(MessageKind::kCompile, std::move(result.message), result.line);
    publishNetwork();
}

std::string Oscilloscope::scriptFilePath() const { return documentsDirectory() + "/" + file->stringValue(); }

void Oscilloscope::showStorageOutcome(bool ok, std::string error) {
    if (ok) {
        // Clears errtext only while it still shows the last storage failure: if a compile error
        // has replaced a failed load's message, a later successful save leaves that error
        // standing.
        if (!storageMessage_.empty() && errtext->stringValue() == storageMessage_) showMessage(MessageKind::kNone, "");
        storageMessage_.clear();
    } else {
        ++storageFailures_;
        // Copied before the move below, so the next success can recognise this text.
        storageMessage_ = error;
        showMessage(MessageKind::kStorage, std::move(error));
    }
}

void Oscilloscope::load() {
    Result<std::string> loaded = loadScriptFile(scriptFilePath());
    // A failed load leaves the editor's text as it was.
    if (loaded.ok()) list->setString(std::move(*loaded));
    showStorageOutcome(loaded.ok(), loaded.message());
}

void Oscilloscope::save() {
    const Status saved = saveScriptFile(scriptFilePath(), list->string());
    showStorageOutcome(saved.ok(), saved.message());
}

void Oscilloscope::example1() { list->setString(std::string(exampleScript(1))); }
void Oscilloscope::example2() { list->setString(std::string(exampleScript(2))); }
void Oscilloscope::example3() { list->setString(std::string(exampleScript(3))); }
void Oscilloscope::example4() { list->setString(std::string(exampleScript(4))); }

}  // namespace scopelab
