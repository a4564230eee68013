#pragma once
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
    std::unique_ptr<TForm1> form;

    explicit ScriptedWindow(Engine engine);
    ~ScriptedWindow();
    ScriptedWindow(const ScriptedWindow &) = delete;
    ScriptedWindow &operator=(const ScriptedWindow &) = delete;

    // Created after the aliases, so that start-up lists them.
    void open();
    // Selects the alias in the box and rebuilds the catalogue, as the user's choice does.
    void chooseAlias(const QString &alias);
};

} // namespace testenv
