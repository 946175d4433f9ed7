#include "Vst3HostObjects.h"

#include <algorithm>
#include <cstring>

namespace velmora::validation
{
namespace
{
using namespace Steinberg;

template <typename Interface> tresult answer(FUnknown* self, const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid))
    {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
} // namespace

EventList::EventList(std::size_t capacity)
    : events(capacity)
{
}

void EventList::clear() noexcept
{
    used = 0;
}

void EventList::add(const Vst::Event& event) noexcept
{
    if (used < events.size())
        events[used++] = event;
}

void EventList::sortByOffset() noexcept
{
    // Insertion sort: stable and allocation-free; blocks hold few events.
    for (std::size_t i = 1; i < used; ++i)
        for (std::size_t j = i; j > 0 && events[j - 1].sampleOffset > events[j].sampleOffset; --j)
            std::swap(events[j - 1], events[j]);
}

int32 PLUGIN_API EventList::getEventCount()
{
    return static_cast<int32>(used);
}

tresult PLUGIN_API EventList::getEvent(int32 index, Vst::Event& event)
{
    if (index < 0 || static_cast<std::size_t>(index) >= used)
        return kInvalidArgument;
    event = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Vst::Event& event)
{
    if (used >= events.size())
        return kResultFalse;
    add(event);
    return kResultOk;
}

tresult PLUGIN_API EventList::queryInterface(const TUID interfaceId, void** object)
{
    return answer<Vst::IEventList>(this, interfaceId, object);
}

ParamValueQueue::ParamValueQueue(std::size_t capacity)
    : points(capacity)
{
}

void ParamValueQueue::reset(Vst::ParamID newId) noexcept
{
    id = newId;
    used = 0;
}

void ParamValueQueue::sortByOffset() noexcept
{
    for (std::size_t i = 1; i < used; ++i)
        for (std::size_t j = i; j > 0 && points[j - 1].first > points[j].first; --j)
            std::swap(points[j - 1], points[j]);
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= used)
        return kInvalidArgument;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    if (used >= points.size())
        return kResultFalse;
    points[used] = {sampleOffset, value};
    index = static_cast<int32>(used++);
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID interfaceId, void** object)
{
    return answer<Vst::IParamValueQueue>(this, interfaceId, object);
}

ParameterChanges::ParameterChanges(std::size_t capacity)
    : queues(capacity)
{
}

void ParameterChanges::clear() noexcept
{
    used = 0;
}

ParamValueQueue* ParameterChanges::queueFor(Vst::ParamID id) noexcept
{
    for (std::size_t i = 0; i < used; ++i)
        if (queues[i].getParameterId() == id)
            return &queues[i];
    if (used >= queues.size())
        return nullptr;
    queues[used].reset(id);
    return &queues[used++];
}

void ParameterChanges::add(Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value) noexcept
{
    if (auto* queue = queueFor(id))
    {
        int32 index = 0;
        queue->addPoint(sampleOffset, value, index);
    }
}

void ParameterChanges::finish() noexcept
{
    for (std::size_t i = 0; i < used; ++i)
        queues[i].sortByOffset();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= used)
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    auto* queue = queueFor(id);
    if (queue != nullptr)
        index = static_cast<int32>(queue - queues.data());
    return queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID interfaceId, void** object)
{
    return answer<Vst::IParameterChanges>(this, interfaceId, object);
}

MemoryStream::MemoryStream(std::vector<char> initial)
    : data(std::move(initial))
{
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    const auto wanted = static_cast<std::size_t>(std::max(numBytes, 0));
    const auto count = std::min(wanted, data.size() - std::min(position, data.size()));
    if (count > 0)
        std::memcpy(buffer, data.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    const auto count = static_cast<std::size_t>(numBytes);
    if (data.size() < position + count)
        data.resize(position + count);
    if (count > 0)
        std::memcpy(data.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = static_cast<int64>(position);
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(data.size());
    const int64 target = base + pos;
    if (target < 0)
        return kResultFalse;
    position = static_cast<std::size_t>(target);
    if (result != nullptr)
        *result = target;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID interfaceId, void** object)
{
    return answer<IBStream>(this, interfaceId, object);
}

} // namespace velmora::validation
