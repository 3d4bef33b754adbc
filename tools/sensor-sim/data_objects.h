#pragma once
// The image data factory and the view-set item.
#include "sim_object.h"

namespace marvessa::sensorsim {

class DataFactory final : public SimObject {
public:
    static DataFactory* Create();
    HRESULT CreateUnassignedImage(IDispatch** image);

private:
    DataFactory();
};

// Handed to AcquireImage and otherwise inert.
class ViewSetItem final : public SimObject {
public:
    static ViewSetItem* Create();

private:
    ViewSetItem();
};

}  // namespace marvessa::sensorsim
