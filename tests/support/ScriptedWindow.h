#pragma once
#include <QPalette>
#include <QString>
#include <memory>
#include "app/UntMain.h"
#include "common/ui/Dialogs.h"
#include "support/TestEnv.h"

namespace testenv {

// The real window over a server of its own, every dialog answered by the script.
// The form goes before the script and the server, so nothing it owns outlives them.
struct ScriptedWindow {
    TestServer server;
    talvane::DialogScript script;
    talvane::ScopedDialogScript scriptInstalled{&script};
    std::unique_ptr<TForm1> form;

    explicit ScriptedWindow(Engine engine, const QString &pgUser = {});
    ~ScriptedWindow();
    ScriptedWindow(const ScriptedWindow &) = delete;
    ScriptedWindow &operator=(const ScriptedWindow &) = delete;

    // A new window, start-up run to its end, not shown; one made before goes first. Made after
    // the aliases and settings it should find.
    TForm1 &create();
    // create(), then shown and exposed.
    void open();
    // Selects the alias in the box and rebuilds the catalogue, as the user's choice does, and
    // waits until the catalogue is there.
    void chooseAlias(const QString &alias);
    // Runs the text through the Run button and waits for the run's end.
    void run(const QString &sql);

    // Waits until the window has the answers to all it asked of the worker: the end of start-up,
    // of a catalogue rebuild, of a run, of a batch. False when that took longer than timeoutMs.
    static bool waitIdle(TForm1 &window, int timeoutMs = 120000);
    bool waitIdle(int timeoutMs = 120000) { return waitIdle(*form, timeoutMs); }

    // File, Open and File, Save on a window, the dialog answered with the file name.
    void openFile(TForm1 &window, const QString &answer);
    void saveFile(TForm1 &window, const QString &answer);
    // The texts of the message boxes shown so far, joined by " | ".
    QString boxTexts() const;
};

// A dark window palette, as a desktop's dark theme gives one.
QPalette darkPalette();

} // namespace testenv
