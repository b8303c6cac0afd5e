#pragma once
// What every menu cell offers the menu screens: the entry it shows.
#include <memory>

class Category;

class MasterViewCellInterface {
public:
    virtual ~MasterViewCellInterface() = default;
    virtual std::shared_ptr<Category> category() const = 0;
    virtual void setCategory(const std::shared_ptr<Category>& category) = 0;
};
