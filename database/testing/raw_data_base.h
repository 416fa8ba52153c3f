#pragma once
// A store whose access by image offset and width is open: the tests, fuzz targets and
// benchmarks of the store and the journal reach the images' bounds and the journal's records by
// offset, below the catalogue.

#include "store/data_base.h"

class RawDataBase : public CDataBase {
public:
    using CDataBase::CDataBase;
    using CDataBase::GetInt;
    using CDataBase::GetRegisterTime;
    using CDataBase::GetString;
    using CDataBase::NotifyChange;
    using CDataBase::ReadString;
    using CDataBase::SetInt;
    using CDataBase::SetRegisterTime;
    using CDataBase::SetString;
    using CDataBase::StoredStringLength;
};
