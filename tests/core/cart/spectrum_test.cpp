/*
 * Checks core::RealSpectrum against a Fourier sum worked out term by term, and core::RealSignal as
 * its inverse. Values supplies the same signal on each run, so a mismatch can be repeated.
 */
#include "core/cart/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// A fixed sequence of values in -1..1.
std::vector<double> Values(int count) {
    std::vector<double> values;
    std::uint32_t state = 99;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 lie from 0 to just under 2, so the value can be -1 but
        // never 1.
        values.push_back((state >> 8) / double(1 << 23) - 1);
    }
    return values;
}

TEST(RealSpectrum, MatchesTheDiscreteFourierSumAndComesBack) {
    for (const int size : {2, 4, 8, 64, 1024}) {
        SCOPED_TRACE(size);
        const std::vector<double> signal = Values(size);
        const auto bins = core::RealSpectrum(signal);
        // The spectrum of a real signal mirrors itself, so the bins from 0 to size / 2 hold all of
        // it.
        ASSERT_EQ(bins.size(), static_cast<std::size_t>(size / 2 + 1));
        for (int k = 0; k <= size / 2; ++k) {
            std::complex<double> sum = 0;
            // The sum is not divided by the size, so the scaling belongs to the way back.
            for (int n = 0; n < size; ++n) sum += signal[n] * std::polar(1.0, -2 * std::numbers::pi * k * n / size);
            EXPECT_NEAR(bins[k].real(), sum.real(), 1e-9) << k;
            EXPECT_NEAR(bins[k].imag(), sum.imag(), 1e-9) << k;
        }
        const std::vector<double> back = core::RealSignal(bins, size);
        ASSERT_EQ(back.size(), signal.size());
        for (int n = 0; n < size; ++n) EXPECT_NEAR(back[n], signal[n], 1e-12) << n;
    }
}

TEST(RealSpectrum, PutsACosineInItsOwnBin) {
    std::vector<double> signal(256);
    for (int n = 0; n < 256; ++n) signal[n] = 3 * std::cos(2 * std::numbers::pi * 5 * n / 256);
    const auto bins = core::RealSpectrum(signal);
    // A cosine's amplitude is split between bin 5 and its mirror image: 3 * 256 / 2 = 384.
    for (int k = 0; k <= 128; ++k) EXPECT_NEAR(std::abs(bins[k]), k == 5 ? 3 * 128 : 0, 1e-9) << k;
}

TEST(RealSpectrum, RefusesSizesThatAreNotPowersOfTwo) {
    EXPECT_THROW(core::RealSpectrum(std::vector<double>(12)), std::invalid_argument);
    EXPECT_THROW(core::RealSpectrum(std::vector<double>(1)), std::invalid_argument);
    EXPECT_THROW(core::RealSignal(std::vector<std::complex<double>>(5), 12), std::invalid_argument);
    // 8 is a valid size but needs 8 / 2 + 1 = 5 bins, so the count alone is refused here.
    EXPECT_THROW(core::RealSignal(std::vector<std::complex<double>>(4), 8), std::invalid_argument);
}

}  // namespace
