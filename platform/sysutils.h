// The class library's small run-time helpers the programs rely on: its
// exception classes, integer text conversions and the command line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace win {

// Base of every error the programs raise; Message is what the error box shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that is not a number where one is needed ("'abc' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A settings file that cannot be written ("Unable to write to <file>").
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// The integer syntax of the class library: optional leading blanks, an
// optional "+" or "-", then decimal digits whose value fits 32 bits signed,
// or "$" and one to eight hexadecimal digits; nothing may follow.
bool TryStrToInt(const std::string& text, std::int32_t& value);
// As TryStrToInt; raises EConvertError naming the text when it is no number.
std::int32_t StrToInt(const std::string& text);
std::int32_t StrToIntDef(const std::string& text, std::int32_t def);
std::string IntToStr(long long value);

// The command line: ParamStr(0) is the program, 1.. the arguments.
void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string ParamStr(int index);

}  // namespace win
