#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include "client/ServerChoice.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace talvane {

// Connects with a choice and lists its aliases away from the UI thread, then calls listed or
// failed on the receiver's thread (and neither once the receiver is gone).
using ServerTester = std::function<void(const ServerChoice &choice, QObject *receiver,
                                        std::function<void(const QStringList &aliases)> listed,
                                        std::function<void(const QString &message)> failed)>;

// "Server Selection": Single User with its folder, or TCP/IP with host, port, user and SSL mode;
// "Test" lists the aliases the choice reaches. It asks for no password and keeps none.
class ServerDialog : public QDialog {
public:
    // reason: why it opened by itself (the start-up's error), empty when the user asked for it.
    // settingsFolder: what a relative alias folder is relative to.
    ServerDialog(const ServerChoice &initial, const QString &settingsFolder, const QString &reason, ServerTester tester,
                 QWidget *parent = nullptr);

    ServerChoice choice() const;
    void accept() override; // only with a usable choice

private:
    void protocolChanged();
    void browse();
    void test();
    // The choice's fault in a sentence, empty when there is none.
    QString fault() const;
    void showResult(const QString &text, bool failed);

    QString m_settingsFolder;
    ServerTester m_tester;
    QRadioButton *m_singleUser = nullptr;
    QRadioButton *m_tcpIp = nullptr;
    QWidget *m_singleUserFields = nullptr;
    QWidget *m_tcpIpFields = nullptr;
    QLineEdit *m_folder = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_user = nullptr;
    QComboBox *m_sslMode = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_result = nullptr;
    QListWidget *m_aliases = nullptr;
    quint64 m_testRun = 0; // answers to a test overtaken by a newer one are dropped
};

// Shows the dialog through the dialog seam; the accepted choice, or none when cancelled.
std::optional<ServerChoice> execServerDialog(QWidget *parent, const ServerChoice &initial,
                                             const QString &settingsFolder, const QString &reason, ServerTester tester);

} // namespace talvane
