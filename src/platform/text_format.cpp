// printf-style formatting without floating point; see text_format.h. Small before fast: the
// module formats a few short lines per file at most.
#include "platform/text_format.h"

#include <stdint.h>
#include <string.h>

namespace {

// Counts every character even after the buffer is full, so FormatTextV can return the length the
// whole text needs.
struct Output {
    char* buffer;
    size_t capacity;
    size_t length;  // of the whole text, also past the end of the buffer
};

// Writes only while a byte is left for the terminating zero. With capacity 4, characters go to
// indexes 0 to 2, and index 3 stays free for the zero.
void Put(Output& out, char c, size_t count = 1) {
    for (; count > 0; count--) {
        if (out.length + 1 < out.capacity)
            out.buffer[out.length] = c;
        out.length++;
    }
}

void PutText(Output& out, const char* text, size_t length) {
    for (size_t i = 0; i < length; i++)
        Put(out, text[i]);
}

enum Size { SIZE_CHAR, SIZE_SHORT, SIZE_INT, SIZE_LONG, SIZE_LONG_LONG, SIZE_SIZE_T, SIZE_INTMAX };

struct FieldFormat {
    bool left, plus, space, alternate, zero;
    size_t width;
    int precision;  // -1: none
    Size size;
};

// char and short arguments arrive promoted to int, so they are read as unsigned and cut back: 300
// with hh gives 44.
unsigned long long ReadUnsigned(va_list& arguments, Size size) {
    switch (size) {
    case SIZE_CHAR: return (unsigned char)va_arg(arguments, unsigned);
    case SIZE_SHORT: return (unsigned short)va_arg(arguments, unsigned);
    case SIZE_LONG: return va_arg(arguments, unsigned long);
    case SIZE_LONG_LONG: return va_arg(arguments, unsigned long long);
    case SIZE_SIZE_T: return va_arg(arguments, size_t);
    case SIZE_INTMAX: return va_arg(arguments, uintmax_t);
    default: return va_arg(arguments, unsigned);
    }
}

// Same promotion as ReadUnsigned, cut back with sign: 200 with hh gives -56. Signed z and t read a
// ptrdiff_t.
long long ReadSigned(va_list& arguments, Size size) {
    switch (size) {
    case SIZE_CHAR: return (signed char)va_arg(arguments, int);
    case SIZE_SHORT: return (short)va_arg(arguments, int);
    case SIZE_LONG: return va_arg(arguments, long);
    case SIZE_LONG_LONG: return va_arg(arguments, long long);
    case SIZE_SIZE_T: return va_arg(arguments, ptrdiff_t);
    case SIZE_INTMAX: return va_arg(arguments, intmax_t);
    default: return va_arg(arguments, int);
    }
}

// The field of one number: [spaces] prefix [zeros] digits [spaces].
void PutNumber(Output& out, const FieldFormat& field, unsigned long long value, unsigned base, bool upper,
               const char* prefix) {
    // 24 places are enough, since a 64-bit value needs at most 22 octal digits.
    char digits[24];
    size_t count = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out least significant first and are written back in reverse. A value of 0 gives
    // no digits, so the default precision of 1 supplies its single 0, while an explicit precision
    // of 0 prints nothing.
    for (; value != 0; value /= base)
        digits[count++] = alphabet[value % base];
    size_t precision = field.precision < 0 ? 1 : (size_t)field.precision;
    if (base == 8 && field.alternate && precision <= count)
        precision = count + 1;  // the octal form starts with a 0
    size_t zeros = precision > count ? precision - count : 0;
    size_t prefixLength = strlen(prefix);
    size_t used = prefixLength + zeros + count;
    size_t padding = field.width > used ? field.width - used : 0;
    // The 0 flag turns the padding into zeros after the prefix, unless the field is left-aligned
    // or has a precision. For %05d of -42: prefix "-", 2 digits, padding 2, giving "-0042".
    if (field.zero && !field.left && field.precision < 0) {
        zeros += padding;
        padding = 0;
    }
    if (!field.left)
        Put(out, ' ', padding);
    PutText(out, prefix, prefixLength);
    Put(out, '0', zeros);
    while (count > 0)
        Put(out, digits[--count]);
    if (field.left)
        Put(out, ' ', padding);
}

void PutField(Output& out, const FieldFormat& field, const char* text, size_t length) {
    size_t padding = field.width > length ? field.width - length : 0;
    if (!field.left)
        Put(out, ' ', padding);
    PutText(out, text, length);
    if (field.left)
        Put(out, ' ', padding);
}

// A decimal number in the format (a width or a precision); saturates instead of overflowing.
size_t ReadCount(const char*& p) {
    size_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        n = n < 100000 ? n * 10 + (size_t)(*p - '0') : n;
    return n;
}

}  // namespace

// Returns the full length of the text, which may exceed capacity. The buffer holds what fits and
// is zero-terminated whenever capacity is above zero.
int FormatTextV(char* output, size_t capacity, const char* format, va_list arguments) {
    Output out = {output, capacity, 0};
    va_list args;
    // A local copy that ReadSigned and ReadUnsigned can take by reference; the caller's list is
    // not advanced.
    va_copy(args, arguments);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            Put(out, *p++);
            continue;
        }
        const char* start = p++;
        FieldFormat field = {};
        // Flags may repeat and come in any order.
        for (;; p++) {
            if (*p == '-') field.left = true;
            else if (*p == '+') field.plus = true;
            else if (*p == ' ') field.space = true;
            else if (*p == '#') field.alternate = true;
            else if (*p == '0') field.zero = true;
            else break;
        }
        // A negative * width means left alignment with its magnitude: -8 gives width 8 and the '-'
        // flag. Negating in size_t avoids overflowing on INT_MIN.
        if (*p == '*') {
            int width = va_arg(args, int);
            field.left |= width < 0;
            field.width = width < 0 ? 0 - (size_t)width : (size_t)width;
            p++;
        } else {
            field.width = ReadCount(p);
        }
        field.precision = -1;
        if (*p == '.') {
            p++;
            if (*p == '*') {
                int precision = va_arg(args, int);
                // A negative * precision counts as no precision.
                field.precision = precision < 0 ? -1 : precision;
                p++;
            } else {
                field.precision = (int)ReadCount(p);
            }
        }
        field.size = SIZE_INT;
        if (*p == 'h') {
            field.size = p[1] == 'h' ? SIZE_CHAR : SIZE_SHORT;
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            field.size = p[1] == 'l' ? SIZE_LONG_LONG : SIZE_LONG;
            p += p[1] == 'l' ? 2 : 1;
        } else if (*p == 'z' || *p == 't') {
            field.size = SIZE_SIZE_T;
            p++;
        } else if (*p == 'j') {
            field.size = SIZE_INTMAX;
            p++;
        } else if (*p == 'I') {  // the Windows forms I64, I32 and I (pointer sized)
            if (p[1] == '6' && p[2] == '4') {
                field.size = SIZE_LONG_LONG;
                p += 3;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
            } else {
                field.size = SIZE_SIZE_T;
                p++;
            }
        }
        char conversion = *p;
        // A format that ends inside a directive, such as "50%", is copied as written from its '%',
        // and formatting stops there.
        if (conversion == '\0') {
            PutText(out, start, (size_t)(p - start));
            break;
        }
        p++;
        switch (conversion) {
        case '%':
            Put(out, '%');
            break;
        case 'c': {
            char c = (char)va_arg(args, int);
            PutField(out, field, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            size_t length = 0;
            // The precision bounds how many characters are read, so the string needs no
            // terminating zero within that many characters.
            while ((field.precision < 0 || length < (size_t)field.precision) && text[length] != '\0')
                length++;
            PutField(out, field, text, length);
            break;
        }
        case 'd':
        case 'i': {
            long long value = ReadSigned(args, field.size);
            // Negating in unsigned arithmetic also gives the magnitude of the most negative value,
            // where a signed negation would overflow.
            unsigned long long magnitude = value < 0 ? 0 - (unsigned long long)value : (unsigned long long)value;
            // A minus sign wins over the + flag, which wins over the space flag.
            const char* sign = value < 0 ? "-" : field.plus ? "+" : field.space ? " " : "";
            PutNumber(out, field, magnitude, 10, false, sign);
            break;
        }
        case 'u':
            PutNumber(out, field, ReadUnsigned(args, field.size), 10, false, "");
            break;
        case 'o':
            PutNumber(out, field, ReadUnsigned(args, field.size), 8, false, "");
            break;
        case 'x':
        case 'X': {
            unsigned long long value = ReadUnsigned(args, field.size);
            // The # flag adds the prefix only for non-zero values, so %#x of 0 gives "0".
            const char* prefix = field.alternate && value != 0 ? (conversion == 'x' ? "0x" : "0X") : "";
            PutNumber(out, field, value, 16, conversion == 'X', prefix);
            break;
        }
        case 'p':
            // Pointers are always written in lower-case hexadecimal with a 0x prefix.
            PutNumber(out, field, (uintptr_t)va_arg(args, void*), 16, false, "0x");
            break;
        default:
            // Floating point, %n and unknown conversions: the text as written. Their argument
            // cannot be skipped safely, so nothing after them is formatted.
            PutText(out, start, strlen(start));
            p = start + strlen(start);
            break;
        }
    }
    va_end(args);
    // The zero goes right after the text, or in the last byte when the text was cut. With capacity
    // 0 nothing is written at all, so the length can be measured without a buffer.
    if (capacity > 0)
        output[out.length < capacity ? out.length : capacity - 1] = '\0';
    return (int)out.length;
}

// Variadic form of FormatTextV, with the same result and cutting.
int FormatText(char* output, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = FormatTextV(output, capacity, format, arguments);
    va_end(arguments);
    return length;
}
