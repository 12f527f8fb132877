// The window's menus, its script file actions, and closing with unsaved edits.

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/script_editor.h"
#include "ui/view_widgets.h"
#include "ui/window_settings.h"

namespace scopelab {
namespace {

// Where the two guides are: installed beside the program, or in the source tree.
QString documentPath(const QString& fileName) {
    // The folders are tried in this order, so a guide installed beside the program wins over the
    // copy in the source tree, whose path is fixed at build time. They start from the executable's
    // own folder, not the working directory, so the guides are found wherever the program is
    // started from.
    const QString here = QCoreApplication::applicationDirPath();
    const QStringList folders = {here + "/../share/doc/scopelab", here + "/../docs", QStringLiteral(SCOPELAB_SOURCE_DOCS)};
    for (const QString& folder : folders) {
        const QString path = QDir::cleanPath(folder + "/" + fileName);
        if (QFile::exists(path)) return path;
    }
    // An empty result means that no folder holds the guide; showDocument turns it into a message.
    return {};
}

}  // namespace

void MainWindow::buildMenus() {
    QMenu* file = menu(tr("&File"));
    QAction* load = file->addAction(tr("&Load script"), this, &MainWindow::loadScript);
    load->setShortcut(QKeySequence::Open);
    load->setObjectName("loadAction");
    // The lambda drops saveScript's result, which matters to closeEvent but not to a menu entry.
    QAction* save = file->addAction(tr("&Save script"), this, [this] { saveScript(); });
    save->setShortcut(QKeySequence::Save);
    save->setObjectName("saveAction");
    QAction* saveAs = file->addAction(tr("Save script &as..."), this, &MainWindow::saveScriptAs);
    saveAs->setShortcut(QKeySequence::SaveAs);
    recent_ = file->addMenu(tr("&Recent"));
    recent_->setObjectName("recentMenu");
    // Filled each time it opens, so the entries follow the stored lists and the source mode
    // without a refresh wherever those change.
    connect(recent_, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    file->addSeparator();
    // Quitting goes through close(), and so through closeEvent with its question about unsaved
    // edits.
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    quit->setObjectName("quitAction");

    QMenu* view = menu(tr("&View"));
    layerAction_ = view->addAction(tr("&Readable layer (scales, labels, cursors)"));
    layerAction_->setObjectName("layerAction");
    layerAction_->setCheckable(true);
    // Checked before the connection below is made: the slot uses oneColourAction_, which is
    // created further down, so a toggle at this point would reach an action that does not exist
    // yet.
    layerAction_->setChecked(true);
    connect(layerAction_, &QAction::toggled, this, [this](bool on) {
        for (ViewWidget* w : viewWidgets()) w->setLayerShown(on);
        // Disabling keeps the check mark, so the choice of one colour is back in force when the
        // layer is shown again.
        oneColourAction_->setEnabled(on);
    });
    oneColourAction_ = view->addAction(tr("&One colour for every trace"));
    oneColourAction_->setObjectName("oneColourAction");
    oneColourAction_->setCheckable(true);
    connect(oneColourAction_, &QAction::toggled, this, [this](bool on) {
        for (ViewWidget* w : viewWidgets()) w->setOneColour(on);
    });

    QMenu* help = menu(tr("&Help"));
    help->addAction(tr("The &script language"), this,
                    [this] { showDocument("script-language.md", tr("The script language")); });
    help->addAction(tr("&Measuring a device"), this,
                    [this] { showDocument("measurement.md", tr("Measuring a device")); });
    help->addSeparator();
    QAction* about = help->addAction(tr("&About scopelab"), this, [this] {
        QMessageBox::about(this, tr("About scopelab"),
                           tr("<b>scopelab %1</b><p>A signal lab for the sound card: a network script, an "
                              "oscilloscope, a spectrum analyser and frequency-response measurement.</p>")
                               .arg(QStringLiteral(SCOPELAB_VERSION)));
    });
    about->setMenuRole(QAction::AboutRole);
}

void MainWindow::showDocument(const QString& fileName, const QString& title) {
    const QString path = documentPath(fileName);
    QFile file(path);
    // The empty path is tested first, so open() is not tried without a file name. A guide that
    // exists but cannot be read gives the same message.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        statusBar()->showMessage(tr("%1 is not installed").arg(fileName), 5000);
        return;
    }
    auto* dialog = new QDialog(this);
    // The dialog is opened with show(), which returns at once, so nothing here is left to delete
    // it. Without this attribute each closed guide would stay in memory as a child of the main
    // window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QTextBrowser(dialog);
    text->setMarkdown(QString::fromUtf8(file.readAll()));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Qt gives the Close button the reject role, so a click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->resize(760, 600);
    dialog->show();
}

void MainWindow::loadScript() {
    controller_->load();
    if (controller_->storageFailed()) return;
    // The text now matches the file. Without this, closing the window would ask about edits nobody
    // has made.
    editor_->document()->setModified(false);
    // The entry is the name as it stands in the file field, not the full path, because the Recent
    // menu writes it back into that field.
    WindowSettings().addRecent(WindowSettings::Recent::kScript, QString::fromStdString(controls_.file.stringValue()));
    showSaved(tr("Loaded %1").arg(QString::fromStdString(controller_->scriptFilePath())));
}

// Returns false when the script could not be stored. The document then stays marked as modified
// and closeEvent keeps the window open, so the edits are not lost.
bool MainWindow::saveScript() {
    controller_->save();
    if (controller_->storageFailed()) return false;
    editor_->document()->setModified(false);
    WindowSettings().addRecent(WindowSettings::Recent::kScript, QString::fromStdString(controls_.file.stringValue()));
    showSaved(tr("Saved the script to %1").arg(QString::fromStdString(controller_->scriptFilePath())));
    return true;
}

// Saving under another name means changing the file field and saving as usual, so later saves go
// to the new name too. Cancelling, or a name of blanks alone, leaves the field untouched.
void MainWindow::saveScriptAs() {
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Save script as"), tr("Name in Documents:"), QLineEdit::Normal,
                                               QString::fromStdString(controls_.file.stringValue()), &ok);
    if (!ok || name.trimmed().isEmpty()) return;
    controls_.file.setStringValue(name.trimmed().toStdString());
    saveScript();
}

bool MainWindow::scriptModified() const { return editor_->document()->isModified(); }

// Runs for the window's close button and for File ▸ Quit alike. The question about unsaved edits
// comes first, because Cancel must leave the window and the controller running as before; the
// geometry is stored and the controller shut down once closing is settled.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!terminated_ && scriptModified()) {
        UnsavedChoice choice = UnsavedChoice::Cancel;
        // A prompt that has been set replaces the message box, so the choice can be made without a
        // modal dialog.
        if (unsavedPrompt_) {
            choice = unsavedPrompt_();
        } else {
            const auto answer = QMessageBox::warning(
                this, tr("Unsaved script"),
                tr("The script has changes that are not saved in %1.")
                    .arg(QString::fromStdString(controller_->scriptFilePath())),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
            // Escape or closing the box counts as its Cancel button, so leaving the question
            // unanswered keeps the window open.
            choice = answer == QMessageBox::Save      ? UnsavedChoice::Save
                     : answer == QMessageBox::Discard ? UnsavedChoice::Discard
                                                      : UnsavedChoice::Cancel;
        }
        // A save that fails is treated like Cancel. The order matters: saveScript runs only when
        // Save was chosen, and Discard passes straight through.
        if (choice == UnsavedChoice::Cancel || (choice == UnsavedChoice::Save && !saveScript())) {
            event->ignore();
            return;
        }
    }
    keepGeometry();
    // Once terminated_ is set, a further close event skips both the question and the shutdown, so
    // the controller is not asked to terminate a second time.
    if (!terminated_ && controller_->applicationShouldTerminate()) {
        terminated_ = true;
        running_ = false;
        timer_.stop();
    }
    event->accept();
}

}  // namespace scopelab
