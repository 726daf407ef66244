#include "remote/OSCMessage.h"

void OSCMessage::Init(const std::string& address_, uint64_t timeTag_)
{
    address = address_;
    timeTag = timeTag_;
    typeTags.clear();
    arguments.clear();
    argumentData.clear();
}

void OSCMessage::PushString(const std::string& text)
{
    Argument argument;
    argument.offset = argumentData.size();
    argument.size = (text.size() + 1 + 3) / 4 * 4;
    argumentData.insert(argumentData.end(), text.begin(), text.end());
    argumentData.resize(argument.offset + argument.size, '\0');
    arguments.push_back(argument);
    typeTags += 's';
}
