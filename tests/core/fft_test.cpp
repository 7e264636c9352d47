/*
 * Checks the complex transforms and their real-signal counterparts against sums worked out
 * directly from the definition, then transforms back and expects the starting values. A cosine of
 * known frequency and a set of refused sizes complete the cases. The random inputs come from fixed
 * seeds, so a failure can be repeated.
 */
#include "core/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "support/lcg.h"

namespace {

// A fixed sequence of values in -1..1.
std::vector<double> Values(int count) {
    Lcg random(99);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(2 * random.Uniform() - 1);
    return values;
}

TEST(Fft, MatchesTheDirectSumAndComesBack) {
    Lcg random(3);
    for (const std::size_t n : {1u, 2u, 8u, 64u, 2048u}) {
        SCOPED_TRACE(n);
        std::vector<std::complex<double>> data(n);
        for (auto& x : data) x = {random.Uniform() - 0.5, random.Uniform() - 0.5};
        const std::vector<std::complex<double>> original = data;
        std::vector<std::complex<double>> expected(n);
        // The expected sum has to be finished before Fft overwrites data in place. Taking k * j
        // modulo n keeps the angle within one turn, so rounding does not grow with the product,
        // which passes four million at n = 2048.
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j)
                expected[k] += data[j] * std::polar(1.0, -2 * std::numbers::pi * double(k * j % n) / double(n));
        core::Fft(data);
        for (std::size_t k = 0; k < n; ++k) EXPECT_LT(std::abs(data[k] - expected[k]), 1e-9) << "bin " << k;
        // The inverse does not divide by the length: at n = 8 every point comes back eight times
        // too large, hence the division in the check.
        core::InverseFft(data);
        for (std::size_t j = 0; j < n; ++j) EXPECT_LT(std::abs(data[j] / double(n) - original[j]), 1e-12) << "point " << j;
    }
}

TEST(Fft, RefusesLengthsThatAreNotPowersOfTwo) {
    for (const std::size_t n : {0u, 3u, 1000u}) {
        std::vector<std::complex<double>> data(n);
        EXPECT_THROW(core::Fft(data), std::invalid_argument) << n;
        EXPECT_THROW(core::InverseFft(data), std::invalid_argument) << n;
    }
}

TEST(RealSpectrum, MatchesTheDiscreteFourierSumAndComesBack) {
    for (const int size : {2, 4, 8, 64, 1024}) {
        SCOPED_TRACE(size);
        const std::vector<double> signal = Values(size);
        const auto bins = core::RealSpectrum(signal);
        // Size 8 gives 5 bins, 0 to 4; for a real signal the remaining three would be mirror
        // conjugates. A wrong count stops the test before the loop indexes past the end.
        ASSERT_EQ(bins.size(), static_cast<std::size_t>(size / 2 + 1));
        for (int k = 0; k <= size / 2; ++k) {
            std::complex<double> sum = 0;
            for (int n = 0; n < size; ++n) sum += signal[n] * std::polar(1.0, -2 * std::numbers::pi * k * n / size);
            EXPECT_NEAR(bins[k].real(), sum.real(), 1e-9) << k;
            EXPECT_NEAR(bins[k].imag(), sum.imag(), 1e-9) << k;
        }
        // Unlike InverseFft, RealSignal returns values already scaled, so they are compared
        // without dividing.
        const std::vector<double> back = core::RealSignal(bins, size);
        ASSERT_EQ(back.size(), signal.size());
        for (int n = 0; n < size; ++n) EXPECT_NEAR(back[n], signal[n], 1e-12) << n;
    }
}

TEST(RealSpectrum, PutsACosineInItsOwnBin) {
    std::vector<double> signal(256);
    // Exactly five cycles fit into the 256 samples, so nothing leaks into other bins. Half of the
    // amplitude times the length lands in bin 5: 3 * 256 / 2 = 384.
    for (int n = 0; n < 256; ++n) signal[n] = 3 * std::cos(2 * std::numbers::pi * 5 * n / 256);
    const auto bins = core::RealSpectrum(signal);
    for (int k = 0; k <= 128; ++k) EXPECT_NEAR(std::abs(bins[k]), k == 5 ? 3 * 128 : 0, 1e-9) << k;
}

TEST(RealSpectrum, RefusesSizesThatAreNotPowersOfTwo) {
    // A real signal needs at least two samples, although the complex transform accepts a length of
    // 1.
    EXPECT_THROW(core::RealSpectrum(std::vector<double>(12)), std::invalid_argument);
    EXPECT_THROW(core::RealSpectrum(std::vector<double>(1)), std::invalid_argument);
    EXPECT_THROW(core::RealSignal(std::vector<std::complex<double>>(5), 12), std::invalid_argument);
    // Here the size is fine but the bin count is not: 8 samples need 5 bins.
    EXPECT_THROW(core::RealSignal(std::vector<std::complex<double>>(4), 8), std::invalid_argument);
}

}  // namespace
