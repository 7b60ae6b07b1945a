// The organisation's members and the signed-in user's own profile.
import { domainClient, type ActionResult, type Doc } from './core';

const users = domainClient('users');
const profile = domainClient('user profile');

export const usersGetMembers = () => users<ActionResult<Doc[]>>('users_get_members_cmd', {});

export interface UserProfileData {
  id: string;
  email: string;
  firstName?: string | null;
  lastName?: string | null;
  username?: string | null;
  phone?: string | null;
  imageUrl?: string | null;
  role?: string | null;
  companyId?: string | null;
  companyName?: string | null;
}

export interface UserProfileInput {
  firstName: string;
  lastName: string;
  username: string;
  phone: string;
  imageUrl: string;
}

export const userProfileGetCurrent = () => profile<ActionResult<UserProfileData>>('user_profile_get_current_cmd', {});

export const userProfileUpdateCurrent = (input: UserProfileInput) =>
  profile<ActionResult<UserProfileData>>('user_profile_update_current_cmd', { input });
