/*
 * Builds the server dialog, turns its widgets into a ServerChoice and tries that choice out on
 * request. The widgets themselves hold the state: choice() reads them afresh, and fault() checks
 * that reading before either OK or "Test" goes on. A test hands the choice to the tester passed
 * in, whose answer comes back through one of two callbacks and ends in showResult(). Nothing is
 * stored here; execServerDialog() returns the accepted choice and leaves the writing to its
 * caller.
 */
#include "client/ui/ServerDialog.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include "client/LogOnPrompt.h"
#include "common/ui/Dialogs.h"

namespace talvane {

namespace {

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template <typename T>
T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// Fields under their radio button, indented like its text.
QWidget *indented(QWidget *parent, QLayout *fields)
{
    auto *box = new QWidget(parent);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(24, 0, 0, 6);
    // Adding the layout moves its widgets under the box, although they were created with the
    // dialog as parent. Enabling or disabling the box therefore reaches all the fields in it.
    l->addLayout(fields);
    return box;
}

// An empty mode would show as a blank entry, so it gets a text; the other modes are shown as they
// are.
QString sslModeText(const QString &mode)
{
    return mode.isEmpty() ? QStringLiteral("Default (PGSSLMODE, or prefer)") : mode;
}

} // namespace

ServerDialog::ServerDialog(const ServerChoice &initial, const QString &settingsFolder, const QString &reason,
                           ServerTester tester, QWidget *parent)
    : QDialog(parent),
      m_settingsFolder(settingsFolder),
      m_tester(std::move(tester))
{
    setObjectName(QStringLiteral("ServerDialog"));
    setWindowTitle(QStringLiteral("Server Selection"));
    auto *layout = new QVBoxLayout(this);

    // The warning row exists only when there is a reason. The reason is shown as plain text, so a
    // '<' in it is not taken for markup, and it can be selected for copying.
    if (!reason.isEmpty()) {
        // The client library indents its hints with tabs; a label shows them as wide gaps.
        QStringList lines = reason.split(u'\n');
        for (QString &line : lines)
            line = line.trimmed();
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
        auto *why = named(new QLabel(lines.join(u'\n'), this), QStringLiteral("LblReason"));
        why->setWordWrap(true);
        why->setTextFormat(Qt::PlainText);
        why->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(why, 1);
        layout->addLayout(row);
        layout->addSpacing(6);
    }

    m_singleUser = named(new QRadioButton(QStringLiteral("Single User: SQLite files in a folder"), this),
                         QStringLiteral("RbSingleUser"));
    layout->addWidget(m_singleUser);
    {
        auto *row = new QHBoxLayout;
        m_folder = named(new QLineEdit(initial.folder, this), QStringLiteral("EdFolder"));
        // The same "aliases" is what browse() and fault() put in for an empty field; the three
        // must change together.
        m_folder->setPlaceholderText(QStringLiteral("aliases"));
        auto *browseButton = named(new QPushButton(QStringLiteral("Browse\u2026"), this), QStringLiteral("BtnBrowse"));
        connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
        row->addWidget(new QLabel(QStringLiteral("Folder:"), this));
        row->addWidget(m_folder, 1);
        row->addWidget(browseButton);
        m_singleUserFields = indented(this, row);
        layout->addWidget(m_singleUserFields);
    }

    m_tcpIp = named(new QRadioButton(QStringLiteral("TCP/IP: a PostgreSQL server"), this), QStringLiteral("RbTcpIp"));
    layout->addWidget(m_tcpIp);
    {
        auto *form = new QFormLayout;
        m_host = named(new QLineEdit(initial.host, this), QStringLiteral("EdHost"));
        m_host->setPlaceholderText(QStringLiteral("PGHOST, or the local server"));
        m_port = named(new QLineEdit(initial.port, this), QStringLiteral("EdPort"));
        m_port->setPlaceholderText(QStringLiteral("PGPORT, or 5432"));
        // This limits typing only: the initial text is already in the field, and an unfinished
        // entry such as "0" can stay there. fault() checks the range again for that reason.
        m_port->setValidator(new QIntValidator(1, 65535, m_port));
        m_user = named(new QLineEdit(initial.user, this), QStringLiteral("EdUser"));
        m_user->setPlaceholderText(QStringLiteral("PGUSER, or your login name"));
        m_sslMode = named(new QComboBox(this), QStringLiteral("CBSSLMode"));
        // The text is for display, the item's data is the mode itself, which choice() reads back.
        for (const QString &mode : sslModes())
            m_sslMode->addItem(sslModeText(mode), mode);
        // findData() gives -1 for a mode that is not in the list; the first entry is then selected
        // instead of none.
        m_sslMode->setCurrentIndex(std::max(0, m_sslMode->findData(initial.sslMode)));
        form->addRow(QStringLiteral("Host:"), m_host);
        form->addRow(QStringLiteral("Port:"), m_port);
        form->addRow(QStringLiteral("User:"), m_user);
        form->addRow(QStringLiteral("SSL mode:"), m_sslMode);
        auto *note = new QLabel(QStringLiteral("Empty fields are left to the PostgreSQL client's defaults, a service "
                                               "file and ~/.pgpass, as in psql. No password is stored."),
                                this);
        note->setWordWrap(true);
        note->setEnabled(false); // shown greyed, as a hint
        form->addRow(note);
        m_tcpIpFields = indented(this, form);
        layout->addWidget(m_tcpIpFields);
    }
    (initial.protocol == ServerChoice::Protocol::TcpIp ? m_tcpIp : m_singleUser)->setChecked(true);
    // Connected after the initial button is checked, so the call below sets the first state. One
    // button's signal is enough: the two are exclusive siblings, so choosing either one toggles
    // this one.
    connect(m_singleUser, &QRadioButton::toggled, this, [this] { protocolChanged(); });
    protocolChanged();

    {
        auto *row = new QHBoxLayout;
        m_test = named(new QPushButton(QStringLiteral("Test"), this), QStringLiteral("BtnTest"));
        connect(m_test, &QPushButton::clicked, this, [this] { test(); });
        m_result = named(new QLabel(this), QStringLiteral("LblTestResult"));
        m_result->setWordWrap(true);
        m_result->setTextFormat(Qt::PlainText);
        m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(m_test, 0, Qt::AlignTop);
        row->addWidget(m_result, 1);
        layout->addLayout(row);
    }
    m_aliases = named(new QListWidget(this), QStringLiteral("LVAliases"));
    m_aliases->setSelectionMode(QAbstractItemView::NoSelection);
    // Room for about six aliases whatever a test finds: with a line spacing of 16 the height is 6
    // * 16 + 8 = 104. A longer list scrolls.
    m_aliases->setFixedHeight(m_aliases->fontMetrics().lineSpacing() * 6 + 8);
    layout->addWidget(m_aliases);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes to the override, which can refuse and keep the dialog open; Cancel closes without any
    // check.
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(440);
}

// Fills in the fields of both protocols, the disabled ones too, so what was typed for the other
// protocol is kept in the result. Blanks around a text do not count.
ServerChoice ServerDialog::choice() const
{
    ServerChoice c;
    c.protocol = m_tcpIp->isChecked() ? ServerChoice::Protocol::TcpIp : ServerChoice::Protocol::SingleUser;
    c.folder = m_folder->text().trimmed();
    c.host = m_host->text().trimmed();
    c.port = m_port->text().trimmed();
    c.user = m_user->text().trimmed();
    c.sslMode = m_sslMode->currentData().toString();
    return c;
}

// Checks the form of the choice only and does not connect: a server that cannot be reached can
// still be accepted.
void ServerDialog::accept()
{
    if (const QString problem = fault(); !problem.isEmpty()) {
        showResult(problem, true);
        return;
    }
    QDialog::accept();
}

void ServerDialog::protocolChanged()
{
    m_singleUserFields->setEnabled(m_singleUser->isChecked());
    m_tcpIpFields->setEnabled(m_tcpIp->isChecked());
}

void ServerDialog::browse()
{
    // A relative folder starts from the settings folder: "data" under /home/u/cfg opens at
    // /home/u/cfg/data. An absolute one is used as it is.
    const QString start = QDir(m_settingsFolder)
                              .absoluteFilePath(m_folder->text().trimmed().isEmpty() ? QStringLiteral("aliases")
                                                                                     : m_folder->text().trimmed());
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Alias Folder"), start);
    // A cancelled folder dialog returns an empty string, and the field keeps its text.
    if (!chosen.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(chosen));
}

// Looks only at the chosen protocol, so a bad port does not block Single User. An empty host, user
// or port is no fault.
QString ServerDialog::fault() const
{
    const ServerChoice c = choice();
    if (c.protocol == ServerChoice::Protocol::SingleUser) {
        const QString folder =
            QDir(m_settingsFolder).absoluteFilePath(c.folder.isEmpty() ? QStringLiteral("aliases") : c.folder);
        // False for a missing path and for a plain file alike. An empty field has been replaced
        // above, else the settings folder itself would be checked.
        if (!QFileInfo(folder).isDir())
            return QStringLiteral("The folder %1 does not exist.")
                .arg(QDir::toNativeSeparators(QDir::cleanPath(folder)));
        return {};
    }
    if (!c.port.isEmpty()) {
        bool ok = false;
        const int port = c.port.toInt(&ok);
        // "abc" leaves ok false; "0" converts but is below the range.
        if (!ok || port < 1 || port > 65535)
            return QStringLiteral("The port must be a number from 1 to 65535, or empty.");
    }
    return {};
}

void ServerDialog::test()
{
    // Cleared before the check, so that aliases of an earlier test never stand beside a new fault.
    m_aliases->clear();
    if (const QString problem = fault(); !problem.isEmpty()) {
        showResult(problem, true);
        return;
    }
    // Both callbacks keep this number and compare it with the current one when they run.
    const quint64 run = ++m_testRun;
    m_test->setEnabled(false);
    // Shown before the tester is called, so that even an immediate answer replaces it and not the
    // reverse.
    showResult(QStringLiteral("Connecting\u2026"), false);
    m_tester(
        choice(), this,
        [this, run](const QStringList &aliases) {
            if (run != m_testRun)
                return;
            // Each callback has to enable the button again, or no further test could be started.
            m_test->setEnabled(true);
            m_aliases->addItems(aliases);
            if (aliases.isEmpty())
                showResult(QStringLiteral("Connected; no alias is offered."), false);
            else if (aliases.size() == 1)
                showResult(QStringLiteral("Connected; 1 alias:"), false);
            else
                showResult(QStringLiteral("Connected; %1 aliases:").arg(aliases.size()), false);
        },
        [this, run](const QString &message) {
            if (run != m_testRun)
                return;
            m_test->setEnabled(true);
            // One plain line, then the client library's own words without the driver's echo.
            showResult(QStringLiteral("No connection:\n") + logOnDetails(message), true);
        });
}

void ServerDialog::showResult(const QString &text, bool failed)
{
    // Starts from the dialog's own palette each time, so a success after a failure loses the red.
    QPalette p = palette();
    if (failed)
        p.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    m_result->setPalette(p);
    m_result->setText(text);
    // A wrapped label does not make its window taller by itself: a long message overlapped the
    // fields above it.
    if (QLayout *l = layout()) {
        // Lays out the new text first, then asks for the height it needs at the present width. The
        // window only grows: at 380 high and 420 needed it becomes 420, and a shorter text later
        // leaves it so.
        l->activate();
        const int needed = l->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
}

std::optional<ServerChoice> execServerDialog(QWidget *parent, const ServerChoice &initial,
                                             const QString &settingsFolder, const QString &reason, ServerTester tester)
{
    // The dialog lives on the stack, so its fields can still be read after it has closed, and it
    // is gone as receiver of a running test once this returns.
    ServerDialog dialog(initial, settingsFolder, reason, std::move(tester), parent);
    if (!execDialog(dialog))
        return std::nullopt;
    return dialog.choice();
}

} // namespace talvane
