// The project's files and folders: reading, listing, paths, renaming and
// extraction.
#include "iso_project.h"

#include "app/ui/language.h"

#include <algorithm>
#include <limits>

namespace Quorvantilexis::Core {

namespace {
constexpr int32_t kPathCapacity = 4096;
}  // namespace

IsoProject::Entry IsoProject::ToEntry(const Native::Node& node) {
    Entry entry;
    entry.Id = node.id;
    entry.Parent = node.parent;
    entry.IsFolder = node.isFolder != 0;
    entry.Origin = node.origin;
    entry.Size = node.size;
    entry.Time = node.time;
    entry.Children = node.children;
    entry.Hidden = (node.flags & 1) != 0;
    entry.HasFolders = (node.flags & 2) != 0;
    entry.Name = Native::Field(node.name);
    return entry;
}

IsoProject::Entry IsoProject::Get(int32_t id) const {
    Native::Node node{};
    IsoCore::Check(qvx_project_get(handle_, id, &node));
    return ToEntry(node);
}

std::vector<IsoProject::Entry> IsoProject::List(int32_t folder) const {
    std::vector<Native::Node> records = IsoCore::ReadRecords<Native::Node>(
        [&](Native::Node* array, int32_t capacity) { return qvx_project_list(handle_, folder, array, capacity); });
    std::vector<Entry> entries;
    entries.reserve(records.size());
    for (const Native::Node& record : records) entries.push_back(ToEntry(record));
    return entries;
}

QString IsoProject::PathOf(int32_t id) const {
    std::vector<char16_t> buffer(kPathCapacity);
    IsoCore::Check(qvx_project_path_of(handle_, id, buffer.data(), kPathCapacity));
    return Native::Str(buffer.data(), buffer.size());
}

void IsoProject::Rename(int32_t id, const std::optional<QString>& name) {
    IsoCore::Check(qvx_project_rename(handle_, id, Native::Text(name)));
}

namespace {

// More ids than the count can say would act on a part and report it as the
// whole.
int32_t CountOf(const std::vector<int32_t>& ids) {
    if (ids.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw CoreException(-3, L::T("Invalid argument.", "Tham số không hợp lệ."));
    return static_cast<int32_t>(ids.size());
}

}  // namespace

// One entry call per item: the engine compacts each folder once, when the
// next call that is not a deletion comes.
void IsoProject::DeleteMany(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) IsoCore::Check(qvx_project_delete(handle_, id));
}

int32_t IsoProject::Extract(const std::vector<int32_t>& ids, const QString& destination,
                            const std::shared_ptr<ProgressSink>& sink) const {
    const int32_t count = CountOf(ids);
    const int32_t* array = ids.empty() ? nullptr : ids.data();
    return IsoCore::WithProgress(sink, [&](void* user) {
        return qvx_project_extract(handle_, array, count, Native::Text(destination), &IsoCore::OnProgress, user);
    });
}

}  // namespace Quorvantilexis::Core
