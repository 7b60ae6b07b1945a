// Accounts on this device: sign-in, registration and the lists the sign-in
// and join screens show.
import { domainClient, trimmedOrNull, type ActionResult } from './core';

const call = domainClient('auth');

/** An account without its secrets. */
export interface OfflineUserSafe {
  id: string;
  username?: string | null;
  email: string;
  firstName?: string | null;
  lastName?: string | null;
  companyId?: string | null;
}

export interface SessionUserMetadata {
  role?: string;
  companyId?: string;
  companyName?: string;
  companyOwnerId?: string;
  allowedModules?: string[];
  onCompleteSetup?: boolean;
  pendingCompanyId?: string;
  pendingCompanyName?: string;
  [key: string]: unknown;
}

/** The signed-in user as the pages read it. */
export interface SessionUser {
  id: string;
  firstName?: string | null;
  lastName?: string | null;
  fullName?: string | null;
  username?: string | null;
  imageUrl?: string | null;
  emailAddresses?: { emailAddress: string }[];
  publicMetadata?: SessionUserMetadata;
  privateMetadata?: Record<string, unknown>;
}

/** The answer of a sign-in, a registration and the current-user question. */
export interface LoginAnswer {
  user: OfflineUserSafe & { metadata?: Record<string, unknown>; createdAt?: string };
  sessionUser: SessionUser;
}

export interface PublicProfile {
  id: string;
  email: string;
  username?: string | null;
  firstName?: string | null;
  lastName?: string | null;
  companyId?: string | null;
  companyName?: string | null;
  displayName: string;
  initials: string;
  loginIdentifier: string;
}

export interface CompanyOption {
  id: string;
  name: string;
  createdByUserId: string;
}

export interface RegisterFields {
  email: string;
  password: string;
  username?: string | null;
  firstName?: string | null;
  lastName?: string | null;
  companyName: string;
}

export interface JoinFields extends RegisterFields {
  companyId: string;
  ownerId: string;
}

export const authLogin = (identifier: string, password: string) =>
  call<LoginAnswer>('auth_login', { identifier, password });

export const authLogout = () => call<null>('auth_logout', {});

export const authGetCurrentUser = () => call<LoginAnswer | null>('auth_get_current_user', {});

export const authListPublicProfiles = () => call<PublicProfile[]>('auth_list_public_profiles', {});

export const authListCompanies = () => call<CompanyOption[]>('auth_list_companies', {});

function accountFields(f: RegisterFields) {
  return {
    email: f.email.trim(),
    password: f.password,
    username: trimmedOrNull(f.username),
    firstName: trimmedOrNull(f.firstName),
    lastName: trimmedOrNull(f.lastName),
  };
}

export const authRegisterOwner = (f: RegisterFields) =>
  call<LoginAnswer>('auth_register_owner', { ...accountFields(f), companyName: f.companyName.trim() });

export const authRegisterJoin = (f: JoinFields) =>
  call<LoginAnswer>('auth_register_join', {
    ...accountFields(f),
    companyId: f.companyId,
    companyName: f.companyName.trim(),
    ownerId: f.ownerId,
  });

export const authListOfflineUsers = () => call<OfflineUserSafe[]>('auth_list_offline_users', {});

export const authDeleteOfflineUser = (userId: string) =>
  call<ActionResult>('auth_delete_offline_user', { userId });
