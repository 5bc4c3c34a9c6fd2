#include "app/updmake/make_worker.h"

namespace {

void OnStage(void* context, MakeStage stage, double fraction) {
  auto* job = static_cast<MakeJob*>(context);
  const int mille = static_cast<int>(fraction * 1000);
  if (static_cast<int>(stage) == job->postedStage && mille == job->postedMille) {
    return;
  }
  job->postedStage = static_cast<int>(stage);
  job->postedMille = mille;
  PostMessageA(job->window, kMakeProgressMessage, static_cast<WPARAM>(stage), mille);
}

DWORD WINAPI RunMakeJob(LPVOID parameter) {
  auto* job = static_cast<MakeJob*>(parameter);
  MakeProgress progress;
  progress.onStage = &OnStage;
  progress.context = job;
  progress.cancel = &job->cancel;
  job->result = MakePatcher(job->request, progress);
  PostMessageA(job->window, kMakeDoneMessage, 0, 0);
  return 0;
}

}  // namespace

bool StartMakeJob(MakeJob* job) {
  DWORD id = 0;
  job->thread = CreateThread(nullptr, 0, &RunMakeJob, job, 0, &id);
  return job->thread != nullptr;
}

void EndMakeJob(MakeJob* job) {
  if (job->thread != nullptr) {
    WaitForSingleObject(job->thread, INFINITE);
    CloseHandle(job->thread);
    job->thread = nullptr;
  }
}
