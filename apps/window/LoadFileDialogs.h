// The bench tool's dialogs, behind an interface so tests can answer them:
// the chip list and the open-file dialog of Load File, and the rolling-code
// dialog of Set Rolling Code.
//
// The open-file dialog takes name filters as Qt writes them
// ("ZT8 Files (*.ZT8 *.zt8)"). File names on Linux are case-sensitive and so
// is Qt's filter matching, so every pattern is given in both letter cases,
// as a Windows open-file dialog would match them.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace isp::window {

class Chip_List;
class CRollingCodeDlg;

class LoadFileDialogs {
public:
    virtual ~LoadFileDialogs() = default;
    // Shows the chip list modally; true for OK (its chosen name is then read).
    virtual bool chooseChip(Chip_List& list) = 0;
    // An open-file dialog; the chosen path, empty when cancelled.
    virtual QString openFile(const QString& initialName, const QStringList& filters) = 0;
    // Shows the rolling-code dialog modally (it writes the file itself on OK).
    virtual void showRollingCode(CRollingCodeDlg& dialog) = 0;
};

// The chip list as it is, and QFileDialog over `parent`.
class QtLoadFileDialogs final : public LoadFileDialogs {
public:
    explicit QtLoadFileDialogs(QWidget* parent) : parent_(parent) {}
    bool chooseChip(Chip_List& list) override;
    QString openFile(const QString& initialName, const QStringList& filters) override;
    void showRollingCode(CRollingCodeDlg& dialog) override;

private:
    QWidget* parent_;
};

// Filters of the two open-file dialogs.
QStringList zt8FileFilters();
QStringList hexBinFileFilters();
// The initial file name of the ZT8 dialog.
inline constexpr const char* kZt8InitialName = "*.ZT8";

}  // namespace isp::window
