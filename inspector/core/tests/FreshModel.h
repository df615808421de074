// A new, empty model "Fresh.vdb" made on the server the client is logged
// in to, as the program's current model, for the fixtures of tests that
// change a model: its nodes looked up and added by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/core/Delver.h"
#include "inspector/core/NodeQuery.h"

namespace delver_test {

class FreshModel {
 protected:
  // Creates the model and makes it the current one; a failed creation
  // fails the test.
  void CreateFreshModel() {
    NodeQuery::Nodes created;
    ASSERT_TRUE(NodeQuery::Run("System", "createModel", {NodeQuery::TextParam("Fresh.vdb")}, &created));
    ASSERT_FALSE(created.empty());
    model_ = NodeQuery::ModelRef{created.front().id, "Fresh.vdb"};
    Delver::S().currentModel = model_.id;
    Delver::S().modelName = model_.name;
  }

  // A node of the model by name, with its identifier, type and flags.
  Delver::NodeItem Node(const std::string& name) {
    Delver::NodeItem node{Basics::kZeroId, 0, 1, name};
    EXPECT_TRUE(NodeQuery::GetNode(model_, node)) << name;
    return node;
  }
  // A new node name below parent; the node as the server made it.
  Delver::NodeItem Made(const std::string& name, const std::string& parent) {
    NodeQuery::Nodes answer;
    EXPECT_TRUE(NodeQuery::Run("System", "newNode",
                               {NodeQuery::ModelParam(model_), NodeQuery::NodeParam(Node(parent)),
                                NodeQuery::TextParam(name)},
                               &answer))
        << name;
    return answer.empty() ? Delver::NodeItem{} : answer.front();
  }
  // The node the program's commands work on.
  void Focus(const std::string& name) {
    Delver::S().focus = Node(name);
    Delver::S().hasFocus = true;
  }
  // The names of the node's parents in the default hierarchy.
  std::vector<std::string> Supers(const std::string& name) {
    NodeQuery::Nodes parents;
    EXPECT_TRUE(NodeQuery::Parents(model_, Node(name), Basics::kNilId, parents));
    std::vector<std::string> names;
    for (const Delver::NodeItem& parent : parents) names.push_back(parent.name);
    return names;
  }

  NodeQuery::ModelRef model_;
};

}  // namespace delver_test
