#include "window/calldialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Letters, digits and "/": the characters of a call sign, in either case.
const QRegularExpression kCallCharacters(QStringLiteral("[A-Za-z0-9/]*"));

// An answer as wide as most get: the answer is that wide at least, and a
// longer one wraps to more lines, the dialog growing to show them.
const QString kWideAnswer = QStringLiteral("Fed. Rep. of Germany: 360° short path 12450 miles");

} // namespace

CallDialog::CallDialog(bool longPath, const QString &rotor, Lookup lookup, QWidget *parent)
    : QDialog(parent)
    , m_lookup(std::move(lookup))
{
    setObjectName(QStringLiteral("callDialog"));
    setWindowTitle(longPath ? QStringLiteral("Long path to callsign")
                            : QStringLiteral("Aim at callsign"));
    m_call = new QLineEdit(this);
    m_call->setObjectName(QStringLiteral("callEdit"));
    m_call->setMaxLength(int(StationAccess::kMaxCallChars));
    m_call->setValidator(new QRegularExpressionValidator(kCallCharacters, m_call));
    m_answer = new QLabel(this);
    m_answer->setObjectName(QStringLiteral("callAnswer"));
    m_answer->setTextFormat(Qt::PlainText);
    m_answer->setWordWrap(true);
    m_answer->setFixedWidth(m_answer->fontMetrics().horizontalAdvance(kWideAnswer));
    auto *turns = new QLabel(QStringLiteral("Rotor to turn: %1").arg(rotor), this);
    turns->setObjectName(QStringLiteral("callRotor"));
    turns->setTextFormat(Qt::PlainText);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    // As large as what it shows, and no larger: it follows the answer.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *prompt = new QLabel(QStringLiteral("&Callsign:"), this);
    prompt->setBuddy(m_call);
    layout->addWidget(prompt);
    layout->addWidget(m_call);
    layout->addWidget(m_answer);
    layout->addWidget(turns);
    layout->addWidget(m_buttons);

    connect(m_call, &QLineEdit::textChanged, this, &CallDialog::lookUp);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lookUp();
}

void CallDialog::lookUp()
{
    const QString call = m_call->text().trimmed();
    if (call.isEmpty()) {
        m_bearing = {};
        m_answer->setText(QStringLiteral("Type a call sign."));
    } else {
        m_bearing = m_lookup(call);
        if (m_bearing.found())
            m_answer->setText(QStringLiteral("%1: %2° %3 %4 miles")
                                  .arg(m_bearing.entity)
                                  .arg(m_bearing.azimuthDeg)
                                  .arg(m_bearing.longPath ? QStringLiteral("long path")
                                                          : QStringLiteral("short path"))
                                  .arg(m_bearing.distanceMi));
        else if (m_bearing.problem == StationAccess::CallBearing::Problem::UnknownCall)
            m_answer->setText(QStringLiteral("No entity: %1").arg(m_bearing.why));
        else
            m_answer->setText(m_bearing.why);
    }
    // Every line of the answer shown, however many it wraps to.
    m_answer->setMinimumHeight(m_answer->heightForWidth(m_answer->width()));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_bearing.found());
}
