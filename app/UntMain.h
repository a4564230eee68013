#pragma once
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <functional>
#include "client/Query.h"
#include "client/Session.h"
#include "client/Table.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTimer;
class QWidget;

class SqlEditor;
class ParamGridView;
namespace talvane { class ParamGrid; }

// A file dialog's own state: the file name it proposes and its filter.
struct FileDialogState {
    QString fileName;
    QString filter;
};

// The editor kinds the parameter grid can open on a cell.
enum class CellEditor { Text, DropDownList };

// The main window. Every component keeps its designer name as member and objectName().
// Handlers may throw talvane::Error; what the user triggers runs through Guard(), which shows an
// uncaught error the way the application does.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static const QString Title;   // "FlashFiler - Talvane v 0.2"

    explicit TForm1(QWidget *parent = nullptr);   // builds the layout, then runs FormCreate
    ~TForm1() override;

    // Runs fn; an Error that escapes is shown by ShowApplicationError. Returns false when it threw.
    bool Guard(const std::function<void()> &fn);

    // --- Application shell
    void FormCreate();
    void FormClose();          // may throw (a failed Save abandons the close)
    void Exit1Click();

    // --- Documents
    void MiNewClick();
    void Open1Click();
    void Save1Click();
    void RestoreLastDocument(const QString &documentName);   // start-up step 5

    // --- Catalogue and completion menu
    void CBAliasChange();
    void SchemaMenuItemClick(QObject *sender);
    void Memo1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void Timer1Timer();
    QPoint CaretScreenPos() const;

    // --- Join builder
    void CBLeftTablesChange();
    void CBRightTablesChange();
    void LVLeftTableFieldsDblClick();
    void LVRightTableFieldsDblClick();
    void BtnUpdateSourceByJoinClick();
    void Memo1DragOver(QObject *source, const QPoint &pos, bool &accept);
    void Memo1DragDrop(QObject *source, const QPoint &pos);

    // --- Execution
    void BtnRunClick();
    void AdvGridParamGetEditorType(int aCol, int aRow, CellEditor &aEditor);
    void BtnRefreshClick();
    void BtnDeleteunUsedParamClick();
    void RefreshQueryParams();
    void ClearParamGrid();
    void BuildDelphiSource();

    // State
    bool FModified = false;

    // Components
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QWidget *TabSheet6 = nullptr;
    QTextEdit *RichEdit1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QComboBox *CBAlias = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    SqlEditor *Memo1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *BtnRun = nullptr;
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QLabel *LblRowCount = nullptr;     // rows fetched so far, under DBGrid1
    QWidget *TsParameters = nullptr;
    QWidget *Panel2 = nullptr;
    QPushButton *BtnRefresh = nullptr;
    QPushButton *BtnDeleteunUsedParam = nullptr;
    ParamGridView *AdvGridParam = nullptr;
    QWidget *TabSheet4 = nullptr;
    QWidget *Panel3 = nullptr;
    QPushButton *BtnUpdateSourceByJoin = nullptr;
    QSplitter *Splitter2 = nullptr;
    QWidget *Panel5 = nullptr;
    QWidget *Panel7 = nullptr;
    QComboBox *CBLeftTables = nullptr;
    QListWidget *LVLeftTableFields = nullptr;
    QWidget *Panel6 = nullptr;
    QWidget *Panel4 = nullptr;
    QComboBox *CBRightTables = nullptr;
    QListWidget *LVRightTableFields = nullptr;
    QWidget *TabSheet5 = nullptr;
    QPlainTextEdit *MemoDelphiSource = nullptr;
    QWidget *TabSheet7 = nullptr;
    QPlainTextEdit *MemoRemark = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr;     // panel 0 of StatusBar1

    QMenu *PopupMenu1 = nullptr;
    QMenu *File1 = nullptr;
    QAction *MiNew = nullptr;
    QAction *Open1 = nullptr;
    QAction *Save1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Exit1 = nullptr;
    QTimer *Timer1 = nullptr;
    FileDialogState OpenDialog1;
    FileDialogState SaveDialog1;

    talvane::Session ffSession1;
    talvane::Query ffQuery1;
    talvane::Table ffTable1;

    talvane::ParamGrid &paramGrid() const;   // the cells behind AdvGridParam

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildLayout();
    void BuildHelpTexts();
    void ConnectHandlers();
};
