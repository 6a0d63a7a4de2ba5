/*
 * Hands out the process's one DiskWorkspace, or whatever an installed source returns. Sources must
 * be destroyed in reverse order of creation, since each puts back the one it replaced.
 */
#include "platform/workspace.h"

#include <utility>

#include "platform/disk_workspace.h"

namespace tolvane::platform {
namespace {

// Made on first use, so nothing runs before main.
ScopedWorkspaceSource::Source& installedSource() {
  static ScopedWorkspaceSource::Source source;
  return source;
}

}  // namespace

std::shared_ptr<Workspace> sharedWorkspace() {
  if (const ScopedWorkspaceSource::Source& source = installedSource()) return source();
  // Reached only with no source installed, so tests that install one first never construct it.
  static const std::shared_ptr<Workspace> workspace = std::make_shared<DiskWorkspace>();
  return workspace;
}

ScopedWorkspaceSource::ScopedWorkspaceSource(Source source)
    : previous_(std::exchange(installedSource(), std::move(source))) {}

ScopedWorkspaceSource::~ScopedWorkspaceSource() { installedSource() = std::move(previous_); }

}  // namespace tolvane::platform
