// instruments_page.h: the Instruments page's own pieces: a view of TIC-80 steps (a wave or a
// volume envelope) and the controls of one table row.
#pragma once
#include <QWidget>
#include <cstdint>
#include <vector>

#include <QSpinBox>

class QComboBox;

// Steps of levels 0..15 drawn as TIC-80's SFX editor draws them: a wave as one lit cell per step
// at its level, a volume envelope as a bar per step up to its level, the steps of its loop lit
// in another colour.
class StepsView : public QWidget {
    Q_OBJECT

public:
    enum class Style { Wave, Envelope };
    explicit StepsView(Style style, QWidget* parent = nullptr);

    // `loopStart` and `loopSize` mark the volume loop's steps; a size of 0 marks none.
    void SetSteps(std::vector<std::uint8_t> levels, int loopStart = 0, int loopSize = 0);
    const std::vector<std::uint8_t>& Steps() const { return m_levels; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    std::vector<std::uint8_t> m_levels;
    int m_loopStart = 0;
    int m_loopSize = 0;
};

// A number of semitones, shown with its sign: "+12 st", "0 st", "-5 st".
class SemitoneSpin : public QSpinBox {
    Q_OBJECT

public:
    explicit SemitoneSpin(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
};

// The controls of one sample's row of instrument_table.
struct InstrumentRow {
    int number = 0;  // the sample, from 1
    StepsView* waveView = nullptr;
    StepsView* envelopeView = nullptr;
    QComboBox* kind = nullptr;
    QSpinBox* transpose = nullptr;
    QComboBox* wave = nullptr;
};
