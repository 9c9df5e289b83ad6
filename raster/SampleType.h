#pragma once
// The types of the samples an input band holds that the density analyses, and
// of the values a density band holds.

#include <cstdint>

// Samples of an input band, held in memory in the machine's byte order.
enum class SampleType { UInt8, UInt16, Int16 };

// Values of a result band: bytes (shares on 0..100 or 0..255) or 32-bit
// floats (fractions 0..1, NaN for NoData).
enum class ValueType { Byte, Float32 };

inline constexpr int SampleBytes(SampleType type) { return type == SampleType::UInt8 ? 1 : 2; }
inline constexpr int ValueBytes(ValueType type) { return type == ValueType::Byte ? 1 : 4; }

// The lowest and highest sample of a type.
inline constexpr int32_t LeastSample(SampleType type) { return type == SampleType::Int16 ? -32768 : 0; }
inline constexpr int32_t MostSample(SampleType type)
{
    return type == SampleType::UInt8 ? 255 : type == SampleType::UInt16 ? 65535 : 32767;
}

// GDAL's name of the type: "Byte", "UInt16", "Int16".
inline constexpr const char* SampleTypeName(SampleType type)
{
    return type == SampleType::UInt8 ? "Byte" : type == SampleType::UInt16 ? "UInt16" : "Int16";
}
