/*
 * Declares the position editor page, a QWidget that also serves as the prompts of its own
 * StadiumPositionEditState. That base is private, so outside code cannot use the page as prompts;
 * the constructor passes itself to the state. Callers open the page, keep result() and read it
 * after closing, while the accessors expose the state and the main widgets.
 */
#pragma once

#include "screens/stadium/stadium_position_edit_state.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {
class DataRefreshBoundary;
namespace widgets {
class QrCodeView;
}
} // namespace quorvel

namespace quorvel::stadium {

class PositionInstructionPage;
class PositionInstructionState;
class PositionTagSelector;
class PositionColorSwatches;

// "Edit position": one position's fields, its QR check-in link and its instruction PDF. It closes
// with the saved position, or with none by the back arrow.
class StadiumPositionEditScreen : public QWidget, private StadiumPositionEditPrompts {
    Q_OBJECT

public:
    StadiumPositionEditScreen(StadiumPositionsEnvironment &env, StadiumLocation position, QString organizationId,
                              QWidget *parent = nullptr);
    ~StadiumPositionEditScreen() override;

    // The state is a child of the page, so the reference is valid only while the page exists.
    StadiumPositionEditState &state() { return *_state; }
    // What the page closed with: set by a successful save.
    std::shared_ptr<std::optional<StadiumLocation>> result() const { return _result; }
    QLineEdit *nameField() const { return _name; }
    QLineEdit *shortNameField() const { return _shortName; }
    QPlainTextEdit *descriptionField() const { return _description; }
    PositionTagSelector *tagSelector() const { return _tags; }
    PositionColorSwatches *colorSwatches() const { return _colors; }
    QPushButton *saveButton() const { return _save; }
    DataRefreshBoundary *refreshBoundary() const { return _boundary; }
    widgets::QrCodeView *qrCode() const { return _qr; }
    QString qrUrl() const;

private:
    QWidget *buildBody();
    QWidget *buildQrSection(QWidget *parent);
    QWidget *buildInstructionSection(QWidget *parent);
    void copyFieldsFromState();
    void refresh();
    QCoro::Task<std::optional<QString>> uploadInstruction(StadiumLocation position) override;
    QCoro::Task<bool> removeInstruction(StadiumLocation position) override;

    StadiumPositionsEnvironment &_env;
    // Owned through the QObject parent, as _actions is, so neither is deleted by hand.
    StadiumPositionEditState *_state;
    std::unique_ptr<PositionInstructionPage> _instructionPage;
    PositionInstructionState *_actions;
    // Shared with the callers of result(), so the value outlives the page; empty until finished()
    // arrives.
    std::shared_ptr<std::optional<StadiumLocation>> _result;
    // Null until the body is wrapped, and afterwards if the wrapper is not a DataRefreshBoundary.
    DataRefreshBoundary *_boundary = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_shortName = nullptr;
    QPlainTextEdit *_description = nullptr;
    PositionTagSelector *_tags = nullptr;
    PositionColorSwatches *_colors = nullptr;
    QLabel *_qrIcon = nullptr;
    widgets::QrCodeView *_qr = nullptr;
    QLabel *_pdfChip = nullptr;
    QLabel *_pdfStatus = nullptr;
    QPushButton *_upload = nullptr;
    QPushButton *_view = nullptr;
    QPushButton *_deletePdf = nullptr;
    QPushButton *_save = nullptr;
    // True only while copyFieldsFromState() runs; the text handlers then ignore the signals.
    bool _copying = false;
};

} // namespace quorvel::stadium
