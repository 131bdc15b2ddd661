#include "rotator/hamlibmodels.h"

#include "rotator/hamlibapi.h"

#include <algorithm>

namespace {

// rot_list_foreach() callback: adds one model; 1 goes on to the next.
int addModel(const rot_caps *caps, rig_ptr_t data)
{
    auto *models = static_cast<QList<RotatorModelInfo> *>(data);
    models->append({int(caps->rot_model), QString::fromLatin1(caps->mfg_name),
                    QString::fromLatin1(caps->model_name), double(caps->min_az),
                    double(caps->max_az)});
    return 1;
}

} // namespace

std::mutex &hamlibBackendMutex()
{
    static std::mutex mutex;
    return mutex;
}

QList<RotatorModelInfo> hamlibRotatorModels()
{
    QList<RotatorModelInfo> models;
    const HamlibApi *hamlib = hamlibApi();
    if (!hamlib)
        return models; // without Hamlib there is the built-in line alone
    {
        const std::lock_guard lock(hamlibBackendMutex());
        // Loading the backends traces each one unless debugging is off.
        hamlib->rig_set_debug(RIG_DEBUG_NONE);
        hamlib->rot_load_all_backends();
        hamlib->rot_list_foreach(addModel, &models);
    }
    std::sort(models.begin(), models.end(),
              [](const RotatorModelInfo &a, const RotatorModelInfo &b) {
                  if (const int maker = a.maker.compare(b.maker, Qt::CaseInsensitive))
                      return maker < 0;
                  if (const int name = a.name.compare(b.name, Qt::CaseInsensitive))
                      return name < 0;
                  return a.model < b.model;
              });
    return models;
}
